// Loads the main window over a program folder and saves its backup list the way the unload
// does, again and again, until it is killed. Each save turns every record's date to the other
// of two dates. Writes "R" to its output once loaded and "." after each finished save.
//
//   tb_save_child <host program folder> [once|start|remove|serve]
//
// With "once" it saves one time and ends without the unload; with "start" it only loads (as a
// start does, with its clean-up), lets the removals that the start queued end, and ends; with
// "remove" it loads, removes the first entry of the list through its button, saves the list and
// ends as the program's end does, stopping the removals under way. With "serve" it is a saver
// factory for the crash tests: for each "s" read on its input it forks a saver, writes
// "P<pid>\n", lets the saver run (its "R" and "." follow), and writes "K" once the saver was
// killed by SIGKILL, "X" when it ended any other way. An "r" forks a restorer instead, which
// restores the first entry of the list again and again, a "." after each; a "b" a backer-up,
// which backs up the first entry and deletes its copy again and again, a "." after each backup
// and a "d" after each delete. The fork comes before anything of Qt
// exists, while the process has one thread; it spares each saver the loading and linking of
// the program and its libraries, which cost more than the rest of its start.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QPushButton>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/MessageBoxPrompts.h"
#include "app/Start.h"
#include "core/ConfigSave.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "mainwindow/frmMain.h"
#include "platform/Removals.h"
#include "platform_ui/Ui.h"

namespace {

const QString kDates[] = {QStringLiteral("2024/01/02 03:04:05"),
                          QStringLiteral("2025/06/07 08:09:10")};

void Say(const char* text, size_t size) {
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text, size);
}

void Say(char c) {
    Say(&c, 1);
}

// Every record with its date turned to the other date.
void Redate(frmMain& f) {
    for (int i = 0; i < f.lstHiddenList.count(); ++i) {
        tb::BackupEntry entry = f.lstHiddenList.at(i);
        entry.date = entry.date == kDates[0] ? kDates[1] : kDates[0];
        f.lstHiddenList.replace(i, entry);
    }
}

enum class Run { Save, SaveOnce, Start, Remove, Restore, BackUp };

int Save(int argc, char** argv, Run run) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MsgBoxScript::Begin();
    tb::InstallMessageBoxPrompts();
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
    if (run == Run::Start) {
        platform::WaitForBackgroundRemovals(120000);
        ::_exit(0);
    }
    if (run == Run::Remove) {
        form->lstHiddenList.setCurrentRow(0);
        platform::MsgBoxScript::Answer(platform::vbOK);
        form->cmdRemoveOne->click();
        tb::ConfigSave save;
        form->SaveBackupData(save);
        form->SaveSettings(save);
        const bool saved = save.Commit();
        platform::StopBackgroundRemovals();
        ::_exit(saved ? 0 : 5);
    }
    while (run == Run::Restore) {
        platform::MsgBoxScript::Answer(platform::vbOK);
        form->cmdRestore[0]->click();
        Say('.');
    }
    while (run == Run::BackUp) {
        form->cmdBackup[0]->click();
        Say('.');
        platform::MsgBoxScript::Answer(platform::vbOK);
        form->cmdDelete[0]->click();
        Say('d');
    }
    for (;;) {
        Redate(*form);
        tb::ConfigSave save;
        form->SaveBackupData(save);
        form->SaveSettings(save);
        if (!save.Commit()) {
            ::_exit(5);
        }
        Say('.');
        if (run == Run::SaveOnce) {
            ::_exit(0);  // no unload: it would save once more
        }
    }
}

// A fork is only safe while the process has a single thread.
bool SingleThreaded() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    int n = 0;
    while (const dirent* e = ::readdir(tasks)) {
        n += e->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(tasks);
    return n == 1;
}

int Serve(int argc, char** argv) {
    char command = 0;
    while (::read(STDIN_FILENO, &command, 1) == 1) {
        if (command != 's' && command != 'r' && command != 'b') {
            continue;
        }
        if (!SingleThreaded()) {
            std::fprintf(stderr, "tb_save_child: more than one thread; no fork\n");
            return 6;
        }
        // The saver waits at this gate until its pid is written, so that the pid comes first.
        int gate[2];
        if (::pipe(gate) != 0) {
            return 7;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            return 7;
        }
        if (pid == 0) {
            // A test that stops half-way leaves no saver behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(gate[1]);
            char go = 0;
            if (::read(gate[0], &go, 1) != 1) {
                ::_exit(7);
            }
            ::close(gate[0]);
            ::close(STDIN_FILENO);  // the commands are the factory's
            ::_exit(Save(argc, argv,
                         command == 'r'   ? Run::Restore
                         : command == 'b' ? Run::BackUp
                                          : Run::Save));
        }
        ::close(gate[0]);
        char line[32];
        const int size = std::snprintf(line, sizeof line, "P%d\n", int(pid));
        Say(line, size_t(size));
        [[maybe_unused]] const ssize_t n = ::write(gate[1], "g", 1);
        ::close(gate[1]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        Say(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 'K' : 'X');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    if (argc > 2 && std::strcmp(argv[2], "serve") == 0) {
        return Serve(argc, argv);
    }
    const char* mode = argc > 2 ? argv[2] : "";
    return Save(argc, argv,
                std::strcmp(mode, "once") == 0     ? Run::SaveOnce
                : std::strcmp(mode, "start") == 0  ? Run::Start
                : std::strcmp(mode, "remove") == 0 ? Run::Remove
                                                   : Run::Save);
}
