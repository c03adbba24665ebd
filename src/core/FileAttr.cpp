/*
 * Writes file attributes through the platform layer and turns its errors into false.
 */
#include "core/FileAttr.h"

#include "platform/Files.h"
#include "platform/RuntimeError.h"

namespace tb {

bool SetFileAttr(const QString& path, int attributes) {
    // A negative int would otherwise wrap to a large quint32.
    if (attributes < 0) {
        return false;  // not an attribute value
    }
    try {
        platform::SetAttributes(path, quint32(attributes));
        return true;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

}  // namespace tb
