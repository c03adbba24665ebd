#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "support/TestEnv.h"

class frmMain;

// A real main window over the fixture's program folder and settings file.
class MainWindowTest : public TbTest {
  protected:
    void TearDown() override;

    // Creates frmMain and runs its load; the answer of the load.
    bool Load();
    // Closes the window the normal way (its unload runs).
    void Close();
    frmMain& Form() { return *form_; }

    QString IniPath() const;
    QByteArray Ini() const;
    void WriteIni(const QByteArray& text) const;

    std::unique_ptr<frmMain> form_;
};
