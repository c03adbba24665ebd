#pragma once

#include <QString>
#include <functional>

class QWidget;

// Asking the desktop's file manager to show an item. The path always travels as one argument
// of the request, never inside a command text.
namespace tb {

// Shows the item selected in its folder.
void ShowInFileManager(const QString& drivePath);
// Opens the item's Properties dialog.
void ShowPropertiesInFileManager(const QString& drivePath, QWidget* owner);

// Tests: receives the requests ("show" or "properties", and the drive path) instead of the
// file manager; an empty function ends it.
void SetFileManagerHook(std::function<void(const QString& verb, const QString& drivePath)> hook);

}  // namespace tb
