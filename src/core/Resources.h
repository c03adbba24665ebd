#pragma once

#include <QPixmap>
#include <QString>

#include "core/MessageIds.h"

// The compiled-in string table and pictures.
namespace tb {

// Text `id` of the string table (":/strings.tsv", lines "<id>\t<text>" with the escapes \n, \t
// and \\). Throws platform::RuntimeError(326) when the table has no such id.
QString LoadResString(MessageId id);

// The picture ":/images/<name>.png". Throws platform::RuntimeError(326) when it is missing or
// cannot be read. Needs a QGuiApplication.
QPixmap LoadResPicture(const QString& name);

}  // namespace tb
