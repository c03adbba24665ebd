// Loads the main window over a program folder, changes the list as its unload would save it,
// and then runs a handler that throws: "logic" (a broken invariant) or "memory" (memory
// exhausted), which are faults, or "runtime" (a run-time error that no trap met). Right after
// that handler the main window is closed the normal way, which saves. Writes "R" to its output
// once loaded and "B" as each box comes up.
//
//   tb_fault_child <host program folder> logic|memory|runtime
#include <unistd.h>
#include <QTimer>
#include <new>
#include <stdexcept>

#include "app/Application.h"
#include "app/MessageBoxPrompts.h"
#include "app/Start.h"
#include "core/Globals.h"
#include "mainwindow/frmMain.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace {

void Say(char c) {
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MsgBoxScript::Begin();
    platform::MsgBoxScript::Watch([](const platform::ShownBox&) { Say('B'); });
    platform::SetAppTitle(QStringLiteral("Tobrevin"));
    tb::InstallMessageBoxPrompts();
    if (!SetProgramDir(QString::fromLocal8Bit(argv[1]))) {
        return 3;
    }
    tb::ConfigFile = tb::ProgramDir + QStringLiteral("TbConfig.ini");
    tb::FileOpFlags = 80;
    auto* form = new frmMain;
    if (!form->Form_Load()) {
        return 4;
    }
    form->onUnloaded = [] { QCoreApplication::quit(); };
    // What the unload would write differs from the file.
    for (int i = 0; i < form->lstHiddenList.count(); ++i) {
        tb::BackupEntry entry = form->lstHiddenList.at(i);
        entry.date = QStringLiteral("2030/01/01 00:00:00");
        form->lstHiddenList.replace(i, entry);
    }
    Say('R');
    const QByteArray how = argv[2];
    QTimer::singleShot(0, &app, [how] {
        if (how == "logic") {
            throw std::logic_error("a broken invariant");
        }
        if (how == "memory") {
            throw std::bad_alloc();
        }
        throw platform::RuntimeError(platform::errDiskNotReady);
    });
    QTimer::singleShot(0, form, [form] { form->close(); });
    return QApplication::exec();
}
