/*
 * Emulates a few registry calls on top of the desktop. Only the three keys in kKnownKeys can be
 * opened, and each open hands out a counter handle that a mutex-guarded map ties to its key kind.
 * Queries, sets and deletes need such a handle, and RegCloseKey drops it. The Run key's single
 * value is backed by an XDG autostart desktop entry: reading parses its Exec line back to a drive
 * path, writing turns a drive path into a host program and writes the entry atomically, and
 * deleting unlinks the file. Shell folders and ProgramFilesDir come from host folders mapped to
 * drive paths by DriveMap.
 */
#include "Registry.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include "AtomicFile.h"
#include "Drives.h"
#include "RuntimeError.h"

namespace platform {
namespace {

// Which known key a handle stands for; ValueOf uses it to decide which value names a key answers.
enum class KeyKind { Run, ShellFolders, CurrentVersion };

struct KnownKey {
    HKEY root;
    const char* path;
    KeyKind kind;
};

// Matched by FindKey: the root must be equal, and the path is compared case-insensitively once its
// outer backslashes are stripped.
const KnownKey kKnownKeys[] = {
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", KeyKind::Run},
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
     KeyKind::ShellFolders},
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", KeyKind::CurrentVersion},
};

// The only value name the Run key reads, sets or deletes, compared case-insensitively through
// SameName.
const char* const kRunValue = "Tobrevin";
// Starts a program whose path holds "%": GLib looks for the first Exec argument on disk before
// it turns "%%" back into "%", so such a program must not be the first argument.
const char* const kEnv = "/usr/bin/env";

// Guards openKeys and nextHandle, which OpenKnown, KindOf and RegCloseKey share.
std::mutex handleMutex;
std::map<HKEY, KeyKind> openKeys;
// Every successful open takes the next number, so opening one key twice yields two handles, and
// each must be closed.
HKEY nextHandle = 0x1000;

// Leading and trailing backslashes are dropped, so "\\Software\\...\\Run\\" matches the Run entry;
// doubled backslashes inside the path do not match.
std::optional<KeyKind> FindKey(HKEY root, const QString& subKey) {
    QStringView path(subKey);
    while (path.startsWith(u'\\')) {
        path = path.mid(1);
    }
    while (path.endsWith(u'\\')) {
        path.chop(1);
    }
    for (const KnownKey& k : kKnownKeys) {
        if (k.root == root && path.compare(QLatin1String(k.path), Qt::CaseInsensitive) == 0) {
            return k.kind;
        }
    }
    return std::nullopt;
}

// Nothing for a handle never handed out or already closed, which callers report as
// ERROR_INVALID_HANDLE.
std::optional<KeyKind> KindOf(HKEY key) {
    std::lock_guard lock(handleMutex);
    const auto it = openKeys.find(key);
    if (it == openKeys.end()) {
        return std::nullopt;
    }
    return it->second;
}

// A null result gives ERROR_INVALID_PARAMETER and an unknown path gives ERROR_FILE_NOT_FOUND, and
// in both cases no handle is used up.
long OpenKnown(HKEY root, const QString& subKey, HKEY* result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto kind = FindKey(root, subKey);
    if (!kind) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::lock_guard lock(handleMutex);
    *result = nextHandle++;
    openKeys[*result] = *kind;
    return ERROR_SUCCESS;
}

bool SameName(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// ---- Exec of the autostart entry -------------------------------------------------------

// One argument of Exec: always quoted, with the four characters that stay special inside
// double quotes escaped, and "%" doubled so that it is no field code.
QString QuoteExecArgument(const QString& arg) {
    // Example: the argument a"b%c becomes "a\"b%%c" with its surrounding quotes; SplitExec undoes
    // this.
    QString out = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'%') {
            out += QStringLiteral("%%");
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

// The escapes of every string value of a desktop entry, applied on top of the quoting.
QString EscapeDesktopString(const QString& s) {
    // Applied after QuoteExecArgument, so its backslashes double: "a\"b" is written as "a\\"b".
    // UnescapeDesktopString reverses it before SplitExec runs.
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        switch (c.unicode()) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Also accepts "\s" as a space. A lone trailing backslash or any other escape gives nothing, and
// RunValue then falls back to the raw Exec text.
std::optional<QString> UnescapeDesktopString(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) {
            return std::nullopt;
        }
        switch (s[i].unicode()) {
            case u's':
                out += u' ';
                break;
            case u'n':
                out += u'\n';
                break;
            case u't':
                out += u'\t';
                break;
            case u'r':
                out += u'\r';
                break;
            case u'\\':
                out += u'\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

bool IsExecSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Splits an unescaped Exec value into its arguments, "%%" turned into "%". Nothing when the
// quoting is broken or an argument holds a field code.
std::optional<QStringList> SplitExec(const QString& exec) {
    QStringList args;
    qsizetype i = 0;
    const qsizetype n = exec.size();
    for (;;) {
        while (i < n && IsExecSpace(exec[i])) {
            ++i;
        }
        if (i == n) {
            break;
        }
        QString arg;
        while (i < n && !IsExecSpace(exec[i])) {
            const QChar c = exec[i];
            // Inside double quotes a backslash escapes only ", `, $ or \; before any other
            // character it is kept literally.
            if (c == u'"') {
                ++i;
                while (i < n && exec[i] != u'"') {
                    if (exec[i] == u'\\' && i + 1 < n &&
                        QStringView(u"\"`$\\").contains(exec[i + 1])) {
                        ++i;
                    }
                    arg += exec[i++];
                }
                if (i == n) {
                    return std::nullopt;
                }
                ++i;
            } else if (c == u'\'') {
                const qsizetype close = exec.indexOf(u'\'', i + 1);
                if (close < 0) {
                    return std::nullopt;
                }
                arg += exec.mid(i + 1, close - i - 1);
                i = close + 1;
            } else if (c == u'\\' && i + 1 < n) {
                arg += exec[i + 1];
                i += 2;
            } else {
                arg += c;
                ++i;
            }
        }
        // Runs after quoting is removed: "%%" becomes "%", while a lone "%" such as "%f" counts as
        // a field code and rejects the whole line.
        QString plain;
        for (qsizetype j = 0; j < arg.size(); ++j) {
            if (arg[j] == u'%') {
                if (j + 1 == arg.size() || arg[j + 1] != u'%') {
                    return std::nullopt;
                }
                ++j;
            }
            plain += arg[j];
        }
        args.append(plain);
    }
    return args;
}

QString AutostartFolder() {
    return QFileInfo(AutostartFilePath()).path();
}

// The Exec value of the entry's [Desktop Entry] group, as written (escapes kept).
std::optional<QString> ReadExec() {
    // At most 1 MiB is read; an Exec line past that point is not seen.
    QFile f(AutostartFilePath());
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(f.read(1 << 20));
    bool inEntry = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            // Only a header that reads exactly "[Desktop Entry]" opens the group, and any later
            // header closes it; the first Exec inside wins.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#')) {
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 skips lines that start with "=".
        if (eq > 0 && line.left(eq).trimmed() == u"Exec") {
            return line.mid(eq + 1).trimmed().toString();
        }
    }
    return std::nullopt;
}

// Looks only at the part after the last backslash (the whole string when there is none). Example:
// "X\\prog" becomes "X\\prog.exe", while "X\\PROG.EXE" stays as it is.
QString WithExe(const QString& drivePath) {
    const qsizetype slash = drivePath.lastIndexOf(u'\\');
    if (drivePath.mid(slash + 1).endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        return drivePath;
    }
    return drivePath + QStringLiteral(".exe");
}

// Mirrors SetRunValue: unescape, split, drop the env wrapper, map the host program to a drive,
// then put back the ".exe" that SetRunValue chopped.
std::optional<QByteArray> RunValue() {
    const auto exec = ReadExec();
    if (!exec || exec->isEmpty()) {
        return std::nullopt;
    }
    if (const auto plain = UnescapeDesktopString(*exec)) {
        if (const auto args = SplitExec(*plain); args && !args->isEmpty()) {
            QString program = args->front();
            // env followed by exactly one argument is the wrapper SetRunValue writes; with more
            // arguments, env itself is taken as the program.
            if (program == QLatin1String(kEnv) && args->size() == 2) {
                program = args->at(1);
            }
            if (QDir::isAbsolutePath(program)) {
                if (const auto drive = DriveMap::ToDrive(program)) {
                    return WithExe(*drive).toUtf8();
                }
            }
        }
    }
    // Present, though it names no program on a drive: unticking must still be able to remove
    // it, and the program leaves a present value alone.
    return exec->toUtf8();
}

// Data may carry NUL padding, as RegQueryValueExA returns it, so only the text before the first
// NUL is used.
long SetRunValue(const QByteArray& data) {
    const qsizetype nul = data.indexOf('\0');
    const QString drivePath = QString::fromUtf8(nul < 0 ? data : data.left(nul)).trimmed();
    if (drivePath.isEmpty()) {
        return ERROR_INVALID_PARAMETER;
    }
    QString program;
    try {
        program = DriveMap::ToHost(drivePath);
    } catch (const RuntimeError&) {
        return ERROR_INVALID_PARAMETER;
    }
    const QString name = QFileInfo(program).fileName();
    // size() > 4 keeps a file named just ".exe" whole.
    if (name.size() > 4 && name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        program.chop(4);
    }
    QString exec = QuoteExecArgument(program);
    // The env wrapper goes outside the quoting, so env is the first Exec argument and the "%" path
    // comes second.
    if (program.contains(u'%')) {
        exec = QLatin1String(kEnv) + u' ' + exec;
    }
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Tobrevin\nExec=" +
                             EscapeDesktopString(exec).toUtf8() + "\n";
    // Failing to create the folder is reported as ERROR_ACCESS_DENIED, like a failed write.
    if (!QDir().mkpath(AutostartFolder())) {
        return ERROR_ACCESS_DENIED;
    }
    return WriteUserFileAtomically(AutostartFilePath(), entry) == 0 ? ERROR_SUCCESS
                                                                    : ERROR_ACCESS_DENIED;
}

long DeleteRunValue() {
    // Unlink is called directly so that errno can tell a missing entry from one that cannot be
    // removed.
    if (::unlink(QFile::encodeName(AutostartFilePath()).constData()) == 0) {
        return ERROR_SUCCESS;
    }
    // ENOENT and ENOTDIR mean the value is absent, so deleting it twice answers
    // ERROR_FILE_NOT_FOUND the second time.
    return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

// ---- Folders ---------------------------------------------------------------------------

// A shell folder is none when there is no such folder, or when it is the home folder itself
// (how the user folders switch one off).
std::optional<QString> ShellFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(folder);
    // Paths are cleaned on both sides, so a trailing slash does not hide a match with home.
    if (clean == QDir::cleanPath(QDir::homePath()) || !QFileInfo(clean).isDir()) {
        return std::nullopt;
    }
    return DriveMap::ToDrive(clean);
}

// Names are matched case-insensitively; any other name, or a folder that cannot be mapped, gives
// nothing, which the query reports as ERROR_FILE_NOT_FOUND.
std::optional<QByteArray> ValueOf(KeyKind kind, const QString& name) {
    std::optional<QString> text;
    switch (kind) {
        case KeyKind::Run:
            if (SameName(name, kRunValue)) {
                return RunValue();
            }
            break;
        case KeyKind::ShellFolders:
            if (SameName(name, "DeskTop")) {
                text = ShellFolder(QStandardPaths::DesktopLocation);
            } else if (SameName(name, "Personal")) {
                text = ShellFolder(QStandardPaths::DocumentsLocation);
            } else if (SameName(name, "My Pictures")) {
                text = ShellFolder(QStandardPaths::PicturesLocation);
            }
            break;
        case KeyKind::CurrentVersion:
            if (SameName(name, "ProgramFilesDir")) {
                text = DriveMap::ToDrive(QStringLiteral("/opt"));
            }
            break;
    }
    if (!text) {
        return std::nullopt;
    }
    return text->toUtf8();
}

}  // namespace

long RegOpenKeyA(HKEY root, const QString& subKey, HKEY* result) {
    return OpenKnown(root, subKey, result);
}

// An unknown path answers ERROR_ACCESS_DENIED here, while RegOpenKeyA answers
// ERROR_FILE_NOT_FOUND.
long RegCreateKeyA(HKEY root, const QString& subKey, HKEY* result) {
    // Only the known keys have a home; the autostart folder itself is made when a value is set.
    const long rc = OpenKnown(root, subKey, result);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : rc;
}

// With data null, only the needed size (value plus NUL) is returned. Otherwise the value is padded
// with NULs to *length bytes. Example: value "abc" and *length 10 give needed 4, data "abc" plus
// seven NULs, and *length set to 4.
long RegQueryValueExA(HKEY key, const QString& valueName, quint32* type, QByteArray* data,
                      quint32* length) {
    const auto kind = KindOf(key);
    if (!kind) {
        return ERROR_INVALID_HANDLE;
    }
    // Without a length, a given buffer cannot be sized.
    if (length == nullptr && data != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto value = ValueOf(*kind, valueName);
    if (!value) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = REG_SZ;
    }
    const quint32 needed = quint32(value->size()) + 1;
    if (data == nullptr) {
        if (length != nullptr) {
            *length = needed;
        }
        return ERROR_SUCCESS;
    }
    // A too-small length is only raised to the needed size; data stays untouched.
    if (*length < needed) {
        *length = needed;
        return ERROR_MORE_DATA;
    }
    *data = *value;
    data->append(QByteArray(qsizetype(*length) - value->size(), '\0'));
    *length = needed;
    return ERROR_SUCCESS;
}

// Every other key and value name is read-only, and only REG_SZ is accepted.
long RegSetValueExA(HKEY key, const QString& valueName, quint32 type, const QByteArray& data) {
    const auto kind = KindOf(key);
    if (!kind) {
        return ERROR_INVALID_HANDLE;
    }
    if (*kind != KeyKind::Run || !SameName(valueName, kRunValue)) {
        return ERROR_ACCESS_DENIED;
    }
    if (type != REG_SZ) {
        return ERROR_INVALID_PARAMETER;
    }
    return SetRunValue(data);
}

long RegDeleteValueA(HKEY key, const QString& valueName) {
    const auto kind = KindOf(key);
    if (!kind) {
        return ERROR_INVALID_HANDLE;
    }
    // A delete on another known key is refused; on the Run key, any other name simply does not
    // exist.
    if (*kind != KeyKind::Run) {
        return ERROR_ACCESS_DENIED;
    }
    if (!SameName(valueName, kRunValue)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return DeleteRunValue();
}

// The predefined roots close without touching the map. Closing a handle twice gives
// ERROR_INVALID_HANDLE the second time.
long RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(handleMutex);
    return openKeys.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Size must exceed the length to leave room for a NUL. Example: with a 4-character folder, size 4
// returns 5 and copies nothing, while size 5 copies and returns 4. 0 means /usr has no drive.
quint32 GetWindowsDirectoryA(QString* buffer, quint32 size) {
    const auto folder = DriveMap::ToDrive(QStringLiteral("/usr"));
    if (!folder) {
        return 0;
    }
    const quint32 length = quint32(folder->size());
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    *buffer = *folder;
    return length;
}

// The fixed file name is the one DeleteRunValue removes and ReadExec reads.
QString AutostartFilePath() {
    // Relative values are to be ignored, as for every XDG base folder.
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/Tobrevin.desktop");
}

}  // namespace platform
