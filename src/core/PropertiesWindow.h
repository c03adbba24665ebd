#pragma once

#include <QString>

class QWidget;

namespace tb {

// Opens the file manager's Properties dialog of a file or folder. Not modal; silent when it
// cannot be shown. `owner` is the window that asks.
void ShowPropertiesWindow(const QString& path, QWidget* owner);

}  // namespace tb
