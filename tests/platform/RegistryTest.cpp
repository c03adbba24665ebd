/*
 * Checks the registry layer from platform/Registry.h, which answers Windows-style registry calls
 * from files on the host. The per-user Run value is backed by a Desktop Entry autostart file, the
 * Shell Folders values by user-dirs.dirs, and two machine values by host folders reached through
 * mapped drives. QueryText and ReadValue do the same two-step read the program does. ExecArguments
 * parses the written entry on its own, so the checks do not depend on the code under test. The
 * fixture saves HOME before each test and restores it afterwards, because some tests point HOME
 * elsewhere.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include "platform/Registry.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

// Key paths use single backslashes as separators; opening also accepts other letter case and a
// trailing backslash, as RunKeyOpensAndCreatesWithoutWriting shows.
const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
// The parent key of the machine value ProgramFilesDir, read under HKEY_LOCAL_MACHINE.
const QString kCurrentVersion = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion");

// The two-query read the program does: length first, then the text.
long QueryText(HKEY key, const QString& name, QString* text) {
    // The first query passes no buffer, so it only reports the byte count with the terminating NUL
    // included. A missing value or a closed handle stops here and returns that call's code.
    quint32 length = 0;
    if (const long rc = RegQueryValueExA(key, name, nullptr, nullptr, &length)) {
        return rc;
    }
    // The buffer is sized exactly to the first answer, so the second query fits unless the value
    // changed in between.
    QByteArray data(qsizetype(length), '\0');
    quint32 type = 0;
    if (const long rc = RegQueryValueExA(key, name, &type, &data, &length)) {
        return rc;
    }
    // The value must be a string whose length still matches and whose last byte is its NUL. The
    // text is then cut at the first NUL, so "D:\x.exe" plus its NUL (9 bytes) gives the 8
    // characters before it.
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data.size(), qsizetype(length));
    EXPECT_EQ(data.back(), '\0');
    *text = QString::fromUtf8(data.left(data.indexOf('\0')));
    return ERROR_SUCCESS;
}

// Opens subKey under root, reads one value with QueryText and closes the key again. A failed open
// returns its own code and leaves text untouched; a failed read still closes the key before
// returning the read's code.
long ReadValue(HKEY root, const QString& subKey, const QString& name, QString* text) {
    HKEY key = 0;
    if (const long rc = RegOpenKeyA(root, subKey, &key)) {
        return rc;
    }
    const long rc = QueryText(key, name, text);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return rc;
}

// The arguments of the entry's Exec by the Desktop Entry rules, written out on their own here:
// first the escapes of a string value, then the quoting of Exec, then the field codes.
QStringList ExecArguments(const QString& desktopFile) {
    // The entry must start with the group header and hold exactly one line beginning "Exec=".
    // mid(5) drops those five characters, and a line with a blank before '=' does not match.
    QFile f(desktopFile);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    const QStringList exec = lines.filter(QRegularExpression("^Exec="));
    EXPECT_EQ(exec.size(), 1);
    const QString raw = exec.value(0).mid(5);

    QString value;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        const QChar e = raw.at(++i);
        static const QHash<QChar, QChar> escapes = {
            {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
        EXPECT_TRUE(escapes.contains(e)) << "bad string escape \\" << e.toLatin1();
        value += escapes.value(e, e);
    }

    // Second pass, quoting: open marks that an argument has begun, so "" yields an empty argument
    // while a run of blanks yields none. Inside quotes a backslash may escape only '"', '`', '$'
    // or '\'. Since both passes consume backslashes, a literal backslash in a quoted argument
    // needs four in the file: four become two in the first pass and one here.
    QStringList args;
    QString arg;
    bool open = false;
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                const QChar n = value.at(++i);
                EXPECT_TRUE(QString("\"`$\\").contains(n)) << "bad quoted escape";
                arg += n;
            } else {
                EXPECT_NE(c, '`') << "unescaped backquote in quotes";
                EXPECT_NE(c, '$') << "unescaped dollar in quotes";
                arg += c;
            }
        } else if (c == '"') {
            quoted = open = true;
        } else if (c == ' ') {
            if (open) {
                args << arg;
                arg.clear();
                open = false;
            }
        } else {
            // Outside quotes these reserved characters would need quoting, so meeting one bare is
            // reported.
            EXPECT_FALSE(QString("\t\n\"'\\><~|&;$*?#()`").contains(c))
                << "reserved character outside quotes";
            arg += c;
            open = true;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote";
    if (open) {
        args << arg;
    }

    // Third pass, field codes: every '%' must be doubled and the pair keeps one, so "100%% off
    // %%f" becomes "100% off %f". A single field code such as %f in the program path is reported.
    for (QString& a : args) {
        QString plain;
        for (int j = 0; j < a.size(); ++j) {
            if (a[j] == '%') {
                EXPECT_EQ(a.mid(j, 2), "%%") << "field code in the program path";
                ++j;
            }
            plain += a[j];
        }
        a = plain;
    }
    return args;
}

// Saves HOME in SetUp and restores it in TearDown, since some tests set HOME to a folder under
// Root().
class RegistryTest : public TbTest {
  protected:
    void SetUp() override {
        TbTest::SetUp();
        savedHome_ = qgetenv("HOME");
    }
    void TearDown() override {
        qputenv("HOME", savedHome_);
        TbTest::TearDown();
    }
    // Writes text to a host path, making its parent folders first and replacing any earlier
    // content. Used for hand-written autostart entries, user-dirs.dirs and the started script.
    static void WriteText(const QString& hostPath, const QByteArray& text) {
        QDir().mkpath(QFileInfo(hostPath).path());
        QFile f(hostPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

  private:
    QByteArray savedHome_;
};

TEST_F(RegistryTest, AutostartEntryPathIsUnderConfigHome) {
    // By default here the entry lies under Root()/config. A relative XDG_CONFIG_HOME is then
    // ignored, and the path falls back to HOME/.config.
    EXPECT_EQ(AutostartFilePath(), Root() + "/config/autostart/Tobrevin.desktop");
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    qputenv("HOME", (Root() + "/home").toUtf8());
    EXPECT_EQ(AutostartFilePath(), Root() + "/home/.config/autostart/Tobrevin.desktop");
}

// Program folders that a plain Exec line would break: blanks, "%", "$", "`", "'", and a drive
// folder holding '"' and '\'.
TEST_F(RegistryTest, RunValueStartsProgramInAnyFolder) {
    // The drive folder itself holds '"' and '\', so every program path below carries both and must
    // survive all three passes of ExecArguments.
    const QString driveRoot = Root() + "/we\"ird\\ root";
    ASSERT_TRUE(QDir().mkpath(driveRoot));
    MapDrive('D', "fixed", driveRoot);
    const QString folders[] = {"Program Files $HOME `id` it's", "Tools 100% off %f"};
    const bool haveGio = !QStandardPaths::findExecutable("gio").isEmpty();

    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        // The Run value names the program by its drive path with .exe, while the expected Exec
        // argument is the host path without it: D:\Tools 100% off %f\tb104.exe maps to
        // driveRoot/Tools 100% off %f/tb104.
        const QString drivePath = "D:\\" + folder + "\\tb104.exe";
        const QString program = driveRoot + "/" + folder + "/tb104";
        // Each round starts with no entry and no autostart folder. The checks below then show that
        // reading or deleting an absent value answers ERROR_FILE_NOT_FOUND and creates no folder.
        QFile::remove(AutostartFilePath());
        QDir(Root() + "/config/autostart").removeRecursively();

        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kRun, &key), ERROR_SUCCESS);
        QString text;
        EXPECT_EQ(QueryText(key, "Tobrevin", &text), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegDeleteValueA(key, "Tobrevin"), ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(QFileInfo::exists(Root() + "/config/autostart"));

        // The data carries its terminating NUL, as a REG_SZ written from C does. Setting this
        // value is what writes the autostart file.
        const QByteArray data = drivePath.toUtf8() + '\0';
        ASSERT_EQ(RegSetValueExA(key, "Tobrevin", REG_SZ, data), ERROR_SUCCESS);
        ASSERT_TRUE(QFileInfo::exists(AutostartFilePath()));
        {
            QFile f(AutostartFilePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
            EXPECT_TRUE(lines.contains("Type=Application"));
            EXPECT_TRUE(lines.contains("Name=Tobrevin"));
        }
        const QStringList args = ExecArguments(AutostartFilePath());
        if (program.contains('%')) {
            // GLib looks for the first argument before it turns "%%" into "%".
            EXPECT_EQ(args, QStringList({"/usr/bin/env", program}));
        } else {
            EXPECT_EQ(args, QStringList({program}));
        }

        // The value name matches in any letter case, and the text reads back as the drive path
        // that was written, not the host path.
        EXPECT_EQ(QueryText(key, "tobrevin", &text), ERROR_SUCCESS);
        EXPECT_EQ(text, drivePath);
        // The reported length counts the NUL, so it equals data.size(). A 4-byte buffer is too
        // short: the call answers ERROR_MORE_DATA and still reports the full length.
        quint32 length = 0;
        ASSERT_EQ(RegQueryValueExA(key, "Tobrevin", nullptr, nullptr, &length), ERROR_SUCCESS);
        EXPECT_EQ(length, quint32(data.size()));
        QByteArray shortBuffer(4, '\0');
        quint32 shortLength = 4;
        EXPECT_EQ(RegQueryValueExA(key, "Tobrevin", nullptr, &shortBuffer, &shortLength),
                  ERROR_MORE_DATA);
        EXPECT_EQ(shortLength, length);

        // Runs only where gio is installed; without it, the parse by ExecArguments is the only
        // check of the Exec line.
        if (haveGio) {
            // A real start through the desktop's own reader of such entries.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
            const QString marker = Root() + "/started";
            QFile::remove(marker);
            // Written beside the marker and renamed, so the marker never shows half written.
            WriteText(program, "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + ".part' && mv '" +
                                   marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\n");
            // The script must be executable by its owner for the launch to run it.
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QProcess gio;
            gio.start("gio", {"launch", AutostartFilePath()});
            ASSERT_TRUE(gio.waitForFinished(10000));
            EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
            // gio may return before the program has run, so the marker is polled every 20 ms for
            // up to 10 s. The marker holds the script's $0, which must equal the program path for
            // the Exec argument to have come through intact.
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(marker) && waited.elapsed() < 10000) {
                QThread::msleep(20);
            }
            QFile m(marker);
            ASSERT_TRUE(m.open(QIODevice::ReadOnly)) << "the entry did not start the program";
            EXPECT_EQ(QString::fromUtf8(m.readAll()).trimmed(), program);
        }

        // Deleting the value removes the autostart file, after which the value reads as absent
        // again.
        EXPECT_EQ(RegDeleteValueA(key, "Tobrevin"), ERROR_SUCCESS);
        EXPECT_FALSE(QFileInfo::exists(AutostartFilePath()));
        EXPECT_EQ(QueryText(key, "Tobrevin", &text), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, RunKeyOpensAndCreatesWithoutWriting) {
    HKEY key = 0;
    // Opening or creating the Run key, even in lower case with a trailing backslash, writes
    // nothing: the autostart folder appears only once the value is set.
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kRun, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kRun.toLower() + "\\", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_FALSE(QFileInfo::exists(Root() + "/config/autostart"));
    // A closed handle is no handle any more.
    QString text;
    // key still holds the closed handle's value, so both the read and a second close answer
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(QueryText(key, "Tobrevin", &text), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // Only the per-user Run key exists: other keys are not found, and creating one is refused
    // rather than made.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kRun, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Nowhere", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Nowhere", &key), ERROR_ACCESS_DENIED);

    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kRun, &key), ERROR_SUCCESS);
    // Values other than Tobrevin cannot be written. An empty string (only its NUL) is rejected as
    // a parameter, so no entry with an empty Exec is written.
    EXPECT_EQ(QueryText(key, "Other", &text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegSetValueExA(key, "Other", REG_SZ, "C:\\x.exe"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExA(key, "Tobrevin", REG_SZ, QByteArray("\0", 1)),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(QFileInfo::exists(AutostartFilePath()));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandWrittenEntriesRead) {
    // c is the host folder these cases expect as drive C:, so a program under it reads back as a
    // C: path.
    const QString c = Root() + "/c";
    struct Case {
        const char* what;
        QByteArray entry;
        long rc;
        QString text;
    } cases[] = {
        {"plain path on a drive", "[Desktop Entry]\nExec=" + c.toUtf8() + "/Apps/tb104\n",
         ERROR_SUCCESS, "C:\\Apps\\tb104.exe"},
        {"keeps its own .exe", "[Desktop Entry]\nExec = " + c.toUtf8() + "/Apps/tb.EXE --x\n",
         ERROR_SUCCESS, "C:\\Apps\\tb.EXE"},
        {"program under no drive", "[Desktop Entry]\nExec=/nowhere/tb104\n", ERROR_SUCCESS,
         "/nowhere/tb104"},
        {"relative program", "[Desktop Entry]\nExec=tb104\n", ERROR_SUCCESS, "tb104"},
        {"broken quoting", "[Desktop Entry]\nExec=\"/a b\n", ERROR_SUCCESS, "\"/a b"},
        {"no Exec", "[Desktop Entry]\nType=Application\n", ERROR_FILE_NOT_FOUND, ""},
        {"Exec of another group", "[Desktop Entry]\n[Other]\nExec=/x\n", ERROR_FILE_NOT_FOUND, ""},
        {"empty Exec", "[Desktop Entry]\nExec=\n", ERROR_FILE_NOT_FOUND, ""},
    };
    // Each case overwrites the same autostart file. A program on a drive gets .exe added unless it
    // already ends in one in any letter case; arguments after it are dropped, and blanks around
    // '=' are allowed. A program on no drive, a relative one and broken quoting come back as
    // written. Without a usable Exec in the Desktop Entry group the value is absent, and text
    // stays empty because ReadValue fills it only on success.
    for (const Case& k : cases) {
        WriteText(AutostartFilePath(), k.entry);
        QString text;
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, "Tobrevin", &text), k.rc) << k.what;
        EXPECT_EQ(text, k.text) << k.what;
    }
}

TEST_F(RegistryTest, ShellFoldersFromUserDirs) {
    // HOME lies under the C: folder, so folders in the home read back as C: paths.
    const QString home = Root() + "/c/Users/ann";
    ASSERT_TRUE(QDir().mkpath(home + "/Desk top"));
    ASSERT_TRUE(QDir().mkpath(Root() + "/d/Docs"));
    qputenv("HOME", home.toUtf8());
    const QString userDirs = Root() + "/config/user-dirs.dirs";
    auto read = [](const char* name) {
        QString text;
        const long rc = ReadValue(HKEY_CURRENT_USER, kShellFolders, name, &text);
        // Turns a failure into its code in angle brackets, such as <2>, so a wrong answer shows in
        // the failure message.
        return rc == ERROR_SUCCESS ? text : QStringLiteral("<%1>").arg(rc);
    };

    // "$HOME/" switches a folder off; a folder left out falls back to one that is not there.
    WriteText(userDirs,
              "# written by hand\nXDG_DESKTOP_DIR=\"$HOME/Desk top\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    // Value names match in any letter case. Personal follows XDG_DOCUMENTS_DIR, which here is a
    // bare $HOME/ and so switched off, and My Pictures and Favorites have no existing folder yet.
    EXPECT_EQ(read("DeskTop"), "C:\\Users\\ann\\Desk top");
    EXPECT_EQ(read("desktop"), "C:\\Users\\ann\\Desk top");
    EXPECT_EQ(read("Personal"), "<2>");
    EXPECT_EQ(read("My Pictures"), "<2>");
    EXPECT_EQ(read("Favorites"), "<2>");

    // Read afresh each time: a change of the file shows at once.
    WriteText(userDirs, "XDG_DESKTOP_DIR=\"/nowhere/Desktop\"\nXDG_DOCUMENTS_DIR=\"" +
                            (Root() + "/d/Docs").toUtf8() + "\"\n");
    // A folder on no drive reads as absent, and a documents folder under Root()/d reads as D:. My
    // Pictures appears as soon as the Pictures folder in the home exists.
    EXPECT_EQ(read("DeskTop"), "<2>");
    EXPECT_EQ(read("Personal"), "D:\\Docs");
    ASSERT_TRUE(QDir().mkpath(home + "/Pictures"));
    EXPECT_EQ(read("My Pictures"), "C:\\Users\\ann\\Pictures");

    // The shell folders are read-only: setting or deleting a value is refused, even though the key
    // opens.
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kShellFolders, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "Personal", REG_SZ, "C:\\x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "Personal"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, SystemFoldersAsDrivePaths) {
    QString text;
    // buffer starts with a marker text, so a call that leaves it alone can be told apart from one
    // that writes it.
    QString buffer = "untouched";
    // The test drives are temporary folders: /opt and /usr lie on none of them.
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir", &text),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetWindowsDirectoryA(&buffer, 260), 0u);

    MapDrive('D', "fixed", "/");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "programfilesdir", &text),
              ERROR_SUCCESS);
    EXPECT_EQ(text, "D:\\opt");
    // A buffer of 6 cannot hold those 6 characters and their NUL, so the call answers the needed
    // size 7 and leaves the buffer untouched. Given room, it answers the length 6 without the NUL.
    EXPECT_EQ(GetWindowsDirectoryA(&buffer, 6), 7u);
    EXPECT_EQ(buffer, "untouched");
    EXPECT_EQ(GetWindowsDirectoryA(&buffer, 260), 6u);
    EXPECT_EQ(buffer, "D:\\usr");
}

}  // namespace
