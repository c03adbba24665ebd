/*
 * Sets a path's attribute bits from a signed value, answering false for a negative value or when
 * the platform call throws.
 */
#include "core/Modification.h"

#include <exception>

#include "platform/Files.h"

namespace tb {

bool SetFileAttr(const QString& path, int attributes) {
    if (attributes < 0) {
        return false;  // not an attribute value
    }
    try {
        platform::SetAttributes(path, quint32(attributes));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tb
