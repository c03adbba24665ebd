#pragma once

#include <QStringList>

#include "platform/Shell.h"

// Keeps the shell's own error boxes while it lives instead of showing them, and gives the shell
// back what it had after.
class ShellErrors {
  public:
    ShellErrors() : saved_(platform::GetShellUi()) {
        platform::ShellUi ui = saved_;
        ui.showError = [this](const QString& text) { texts_ << text; };
        platform::SetShellUi(ui);
    }
    ~ShellErrors() { platform::SetShellUi(saved_); }
    ShellErrors(const ShellErrors&) = delete;
    ShellErrors& operator=(const ShellErrors&) = delete;

    const QStringList& Texts() const { return texts_; }

  private:
    const platform::ShellUi saved_;
    QStringList texts_;
};
