/*
 * Keeps a path's stored text and parses it once into a drive path.
 */
#include "core/EntryPath.h"

namespace tb {

EntryPath::EntryPath(QString text)
    : text_(std::move(text)), path_(platform::DrivePath::ParseFolder(text_)) {
    // A parsed path whose text is shorter than the stored text marks the trailing backslash; a
    // failed parse leaves false.
    trailing_ = path_ && path_->Text().size() != text_.size();
}

EntryPath::EntryPath(const platform::DrivePath& path) : text_(path.Text()), path_(path) {}

}  // namespace tb
