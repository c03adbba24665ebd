// Loads the main window over a program folder and saves its backup list the way the unload
// does, again and again, until it is killed. Each save turns every record's date to the other
// of two dates. Writes "R" to its output once loaded and "." after each finished save.
//
//   tb_save_child <host program folder> [once]
//
// With "once" it saves one time and ends without the unload.
#include <unistd.h>
#include <QApplication>

#include "app/Start.h"
#include "core/ConfigSave.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "mainwindow/frmMain.h"
#include "platform_ui/Ui.h"

namespace {

const QString kDates[] = {QStringLiteral("2024/01/02 03:04:05"),
                          QStringLiteral("2025/06/07 08:09:10")};

void Say(char c) {
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, &c, 1);
}

// Every record with its date turned to the other date.
void Redate(frmMain& f) {
    for (int i = 0; i < f.lstHiddenList.count(); ++i) {
        tb::BackupEntry entry = f.lstHiddenList.at(i);
        entry.date = entry.date == kDates[0] ? kDates[1] : kDates[0];
        f.lstHiddenList.replace(i, entry);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MsgBoxScript::Begin();
    platform::SetAppTitle(QStringLiteral("Tobrevin"));
    if (!SetProgramDir(QString::fromLocal8Bit(argv[1]))) {
        return 3;
    }
    tb::ConfigFile = tb::ProgramDir + QStringLiteral("TbConfig.ini");
    tb::FileOpFlags = 80;
    auto* form = new frmMain;
    if (!form->Form_Load()) {
        return 4;
    }
    Say('R');
    const bool once = argc > 2 && qstrcmp(argv[2], "once") == 0;
    for (;;) {
        Redate(*form);
        tb::ConfigSave save;
        form->SaveBackupData(save);
        form->SaveSettings(save);
        if (!save.Commit()) {
            ::_exit(5);
        }
        Say('.');
        if (once) {
            ::_exit(0);  // no unload: it would save once more
        }
    }
}
