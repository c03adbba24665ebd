#include "core/PropertiesWindow.h"

#include "platform/RuntimeError.h"
#include "platform/Shell.h"

namespace tb {

void ShowPropertiesWindow(const QString& path, QWidget* owner) {
    Q_UNUSED(owner);  // the file manager's dialog is its own window
    try {
        platform::ShowItemProperties(path);
    } catch (const platform::RuntimeError&) {
    }
}

}  // namespace tb
