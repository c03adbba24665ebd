/*
 * Sends "show" and Properties requests to the desktop's file manager. While SetFileManagerHook
 * holds a non-empty function, that function takes every request instead.
 */
#include "backupdirs/FileManager.h"

#include "core/PropertiesWindow.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"

namespace tb {

namespace {
// A function-local static, built on first use and shared by all three functions, so a hook set
// once stays until it is replaced.
std::function<void(const QString&, const QString&)>& Hook() {
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}
}  // namespace

void ShowInFileManager(const QString& drivePath) {
    if (Hook()) {
        Hook()(QStringLiteral("show"), drivePath);
        return;
    }
    try {
        platform::ShowInFolder(drivePath);
    } catch (const platform::RuntimeError&) {
    }
}

void ShowPropertiesInFileManager(const QString& drivePath, QWidget* owner) {
    if (Hook()) {
        Hook()(QStringLiteral("properties"), drivePath);
        return;
    }
    ShowPropertiesWindow(drivePath, owner);
}

void SetFileManagerHook(std::function<void(const QString& verb, const QString& drivePath)> hook) {
    Hook() = std::move(hook);
}

}  // namespace tb
