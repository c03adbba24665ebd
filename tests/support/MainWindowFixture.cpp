/*
 * Builds a real frmMain over the temporary program folder and reads and writes its TbConfig.ini
 * there. Tear-down closes a window that is still loaded so its unload runs, destroys it, and
 * drains pending events before the base fixture resets shared state.
 */
#include "support/MainWindowFixture.h"

#include <QApplication>
#include <QFile>

#include "mainwindow/frmMain.h"

void MainWindowTest::TearDown() {
    // A window that never loaded, or that a test already closed, is not closed again.
    if (form_ && form_->Loaded() && !form_->Unloaded()) {
        form_->close();
    }
    form_.reset();
    QApplication::processEvents();
    TbTest::TearDown();
}

bool MainWindowTest::Load() {
    form_ = std::make_unique<frmMain>();
    return form_->Form_Load();
}

void MainWindowTest::Close() {
    form_->close();
    QApplication::processEvents();
}

QString MainWindowTest::IniPath() const {
    return HostProgramDir() + "/TbConfig.ini";
}

QByteArray MainWindowTest::Ini() const {
    QFile f(IniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void MainWindowTest::WriteIni(const QByteArray& text) const {
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
