#pragma once

#include <QString>

namespace tb {

// Writes the attribute value (read-only 1, hidden 2, system 4, archive 32; other bits are left
// out) to a file or folder. True when the write succeeded, false on any error.
bool SetFileAttr(const QString& path, int attributes);

}  // namespace tb
