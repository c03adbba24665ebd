#include <QPointer>
#include <QProgressDialog>

#include "platform/Shell.h"
#include "platform_ui/Ui.h"

namespace platform {

namespace {

QPointer<QProgressDialog>& Progress() {
    static QPointer<QProgressDialog> dialog;
    return dialog;
}

// The shell's progress window: shown from the first check on (the shell asks only once an
// operation has run for a second); Cancel stays pressed until the window goes.
bool ProgressCancelled(const QString& item) {
    QPointer<QProgressDialog>& dialog = Progress();
    if (!dialog) {
        dialog = new QProgressDialog;
        dialog->setObjectName(QStringLiteral("ShellProgress"));
        dialog->setWindowTitle(AppTitle());
        dialog->setCancelButtonText(QStringLiteral("取消"));
        dialog->setRange(0, 0);  // busy: the number of items is not counted ahead
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumWidth(Tw(5400));
    }
    dialog->setLabelText(QStringLiteral("處理中：%1").arg(item));
    if (!dialog->isVisible() && !dialog->wasCanceled()) {
        dialog->show();
    }
    return dialog->wasCanceled();
}

void CloseProgress() {
    if (QPointer<QProgressDialog>& dialog = Progress()) {
        dialog->hide();
        dialog->deleteLater();
        dialog = nullptr;
    }
}

void ShowShellError(const QString& text) {
    MsgBox(text, vbOKOnly | vbCritical);
}

}  // namespace

void InstallShellUi() {
    ShellUi ui;
    ui.progressCancelled = &ProgressCancelled;
    ui.showError = &ShowShellError;
    ui.closeProgress = &CloseProgress;
    SetShellUi(std::move(ui));
}

}  // namespace platform
