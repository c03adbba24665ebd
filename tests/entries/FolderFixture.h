#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <optional>

#include "entries/FolderBackup.h"
#include "entries/InTheFolder.h"
#include "platform/Files.h"
#include "platform/Removals.h"
#include "support/TestEnv.h"

// A folder entry C:\Data\Docs backed up into the backup folder D:\Backup: its mirror folder is
// D:\Backup\Data and its copy D:\Backup\Data\Docs.
class FolderTest : public TbTest {
  protected:
    const QString kSource = QStringLiteral("C:\\Data\\Docs");
    const QString kBackupDir = QStringLiteral("D:\\Backup");
    const QString kMirror = QStringLiteral("D:\\Backup\\Data");
    const QString kCopy = QStringLiteral("D:\\Backup\\Data\\Docs");

    tb::FolderBackupOutcome Backup(tb::FolderJob* job = nullptr) {
        return tb::BackupFolderFiles(kSource, kBackupDir, kMirror, kCopy, job);
    }

    static QByteArray Bytes(const QString& host) { return QFile::encodeName(host); }

    struct stat Stat(const QString& drivePath) const {
        struct stat st {};
        EXPECT_EQ(::lstat(Bytes(Host(drivePath)).constData(), &st), 0) << drivePath.toStdString();
        return st;
    }
    ino_t Inode(const QString& drivePath) const { return Stat(drivePath).st_ino; }
    qint64 MtimeNs(const QString& drivePath) const {
        const struct stat st = Stat(drivePath);
        return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    void SetMtimeNs(const QString& drivePath, qint64 ns) const {
        const struct timespec t[2] = {{0, UTIME_OMIT},
                                      {time_t(ns / 1000000000), long(ns % 1000000000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Bytes(Host(drivePath)).constData(), t, AT_SYMLINK_NOFOLLOW),
                  0);
    }
    void MakeReadOnly(const QString& drivePath) const {
        ASSERT_EQ(::chmod(Bytes(Host(drivePath)).constData(), 0444), 0);
    }
    bool IsReadOnlyOnDisk(const QString& drivePath) const {
        return (Stat(drivePath).st_mode & S_IWUSR) == 0;
    }
    void Link(const QString& drivePath, const QByteArray& text) const {
        QDir().mkpath(QFileInfo(Host(drivePath)).absolutePath());
        ASSERT_EQ(::symlink(text.constData(), Bytes(Host(drivePath)).constData()), 0);
    }
    std::optional<QByteArray> LinkText(const QString& drivePath) const {
        char buf[4096];
        const ssize_t n = ::readlink(Bytes(Host(drivePath)).constData(), buf, sizeof buf);
        if (n < 0) {
            return std::nullopt;
        }
        return QByteArray(buf, n);
    }
    quint32 Attributes(const QString& drivePath) const {
        return platform::GetAttributes(drivePath);
    }
    // Journals a staging folder as a killed first copy leaves it: made by the program, with
    // its device and inode.
    void LeftByAKill(const QString& drivePath) const {
        const struct stat st = Stat(drivePath);
        QFile f(HostProgramDir() + "/TbDiscarded.txt");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QStringLiteral("%1?made?%2?%3?1\n")
                    .arg(drivePath)
                    .arg(quint64(st.st_dev))
                    .arg(quint64(st.st_ino))
                    .toUtf8());
    }
    // The names in a host folder, for checking that nothing was left behind.
    QStringList Names(const QString& drivePath) const {
        // What a given-up first copy left goes on its own thread after the backup answers.
        platform::WaitForBackgroundRemovals(30000);
        return QDir(Host(drivePath))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};
