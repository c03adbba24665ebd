#include <QApplication>

#include "app/Start.h"
#include "mainwindow/frmMain.h"
#include "platform_ui/Ui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends with the main window's unload only.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::InstallShellUi();
    platform::InstallSessionEndHandler([] {
        if (frmMain* f = MainForm()) {
            f->close();
        }
    });
    if (!Main()) {
        return 0;
    }
    return app.exec();
}
