#pragma once

#include <sys/mount.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

// Real mounts for tests (refused where the machine does not allow them): a tmpfs, or a bind
// mount of a folder of the same file system. All go when the object does, the last first.
class TestMounts {
  public:
    enum Kind { Tmpfs, Bind };

    TestMounts() = default;
    TestMounts(const TestMounts&) = delete;
    TestMounts& operator=(const TestMounts&) = delete;
    ~TestMounts() { UnmountAll(); }

    static const char* Name(Kind kind) { return kind == Tmpfs ? "tmpfs" : "bind mount"; }

    // Mounts over `hostFolder` (made first): a small tmpfs, or `bindSource` (made first) bound
    // there. False when the mount is refused.
    bool Mount(Kind kind, const QString& hostFolder, const QString& bindSource = {}) {
        QDir().mkpath(hostFolder);
        const QByteArray at = QFile::encodeName(hostFolder);
        int rc = -1;
        if (kind == Tmpfs) {
            rc = ::mount("tbtest", at.constData(), "tmpfs", 0, "size=1m");
        } else {
            QDir().mkpath(bindSource);
            rc = ::mount(QFile::encodeName(bindSource).constData(), at.constData(), nullptr,
                         MS_BIND, nullptr);
        }
        if (rc != 0) {
            return false;
        }
        points_.push_back(at);
        return true;
    }
    void UnmountAll() {
        while (!points_.empty()) {
            ::umount2(points_.back().constData(), MNT_DETACH);
            points_.pop_back();
        }
    }

  private:
    std::vector<QByteArray> points_;
};
