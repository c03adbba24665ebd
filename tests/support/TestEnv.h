#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

#include "platform/RuntimeError.h"

// The run-time error number a call raised, or 0.
template <class Fn>
int ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const platform::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// A fixture with a temporary program folder, its own drive map whose drives are temporary
// folders of every kind, private XDG folders, scripted message boxes and no injected faults.
//
//   C: fixed     D: fixed     E: removable   F: remote   G: cdrom   H: ramdisk
//
// Drive letters map to <root>/c, <root>/d, ...; the program folder is C:\Program\Tobrevin.
class TbTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a drive path (no checks).
    QString Host(const QString& drivePath) const;
    // Writes a file (making its folders) at a drive path.
    void WriteFile(const QString& drivePath, const QByteArray& content = "x") const;
    QByteArray ReadFile(const QString& drivePath) const;
    void MakeDirs(const QString& drivePath) const;
    bool Exists(const QString& drivePath) const;
    // The host folder of the temporary root.
    QString Root() const { return root_.path(); }
    QString HostProgramDir() const;
    // Rewrites the drive map with a letter's kind or folder changed, and reloads it.
    void MapDrive(QChar letter, const QString& kind, const QString& hostFolder);

  private:
    QTemporaryDir root_;
};
