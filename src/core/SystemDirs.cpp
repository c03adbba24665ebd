#include "core/SystemDirs.h"

#include <QByteArray>

#include "core/PublicUse.h"
#include "platform/Registry.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

// Reads one string value: first its length, then the value into a buffer of that size. The key
// is only opened for reading and always closed again.
QString ReadRegistryText(platform::HKEY root, const QString& subKey, const QString& valueName) {
    platform::HKEY key = 0;
    if (platform::RegOpenKeyA(root, subKey, &key) != platform::ERROR_SUCCESS) {
        return {};
    }
    struct Closer {
        platform::HKEY key;
        ~Closer() { platform::RegCloseKey(key); }
    } closer{key};

    quint32 type = 0;
    quint32 length = 0;
    if (platform::RegQueryValueExA(key, valueName, &type, nullptr, &length) !=
            platform::ERROR_SUCCESS ||
        length == 0) {
        return {};
    }
    QByteArray data(qsizetype(length), '\0');
    if (platform::RegQueryValueExA(key, valueName, &type, &data, &length) !=
        platform::ERROR_SUCCESS) {
        return {};
    }
    // The stored length may include the terminating NUL; the text ends at the first one.
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0) {
        data.truncate(nul);
    }
    return TrimNull(QString::fromUtf8(data));
}

}  // namespace

QString GetWindowsDir() {
    try {
        QString buffer;
        if (platform::GetWindowsDirectoryA(&buffer, 260) == 0) {
            return {};
        }
        return TrimNull(buffer);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

QString GetProgramFilesDir() {
    try {
        return ReadRegistryText(platform::HKEY_LOCAL_MACHINE,
                                QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion"),
                                QStringLiteral("ProgramFilesDir"));
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

QString GetShellFolder(const QString& valueName) {
    try {
        return ReadRegistryText(
            platform::HKEY_CURRENT_USER,
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
            valueName);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

}  // namespace tb
