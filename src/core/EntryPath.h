#pragma once

#include <QString>
#include <optional>

#include "platform/DrivePath.h"

// One path of a backup entry (its source, backup folder, mirror folder or copy): the text as the
// record holds it, kept as it was read so that a damaged record or a stored spelling is written
// back unchanged, and the drive path that text names, parsed once when the entry is made. The
// operations work on the parsed path; the text is read only where a record is written or a path
// is shown.
namespace tb {

// Two path texts spelled the same without regard to case (drive letters and names alike), for
// the rules that compare what a record or an intake wrote rather than the items named.
inline bool SameSpelling(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

class EntryPath {
  public:
    EntryPath() = default;
    // A path as a record or an intake gives it; parsed here, once (one trailing backslash
    // allowed, for a folder written "D:\Backup\"). Converting, so that a text stands where an
    // entry's path is asked for.
    // NOLINTNEXTLINE(google-explicit-constructor): converting on purpose, see above
    EntryPath(QString text);
    // NOLINTNEXTLINE(google-explicit-constructor): converting on purpose, see above
    EntryPath(const char* text) : EntryPath(QString::fromUtf8(text)) {}
    // A path worked out from others: its text is the drive path's.
    // NOLINTNEXTLINE(google-explicit-constructor): converting on purpose, see above
    EntryPath(const platform::DrivePath& path);

    // The text as stored.
    const QString& Text() const { return text_; }
    bool IsEmpty() const { return text_.isEmpty(); }

    // The drive path of an item (a file or a folder named without a trailing backslash);
    // nothing for a text that is no drive path or ends in a backslash below the drive root.
    const platform::DrivePath* Item() const { return path_ && !trailing_ ? &*path_ : nullptr; }
    // The drive path of a folder: a trailing backslash allowed.
    const platform::DrivePath* Folder() const { return path_ ? &*path_ : nullptr; }

    // The same item: both texts are drive paths that name it (without regard to case; a
    // folder's trailing backslash aside).
    bool SameAs(const EntryPath& other) const {
        return path_ && other.path_ && *path_ == *other.path_;
    }
    // On the same drive (the letters without regard to case); false unless both are drive
    // paths.
    bool OnSameDrive(const EntryPath& other) const {
        return path_ && other.path_ && path_->Root() == other.path_->Root();
    }

    // Spelled the same without regard to case: for drive paths the same item written the same
    // way (a trailing backslash counts); other texts by their letters.
    bool SameSpelling(const EntryPath& other) const { return tb::SameSpelling(text_, other.text_); }

    // The stored texts are equal, case and all: the record is the same.
    bool operator==(const EntryPath& other) const { return text_ == other.text_; }

  private:
    QString text_;
    std::optional<platform::DrivePath> path_;
    bool trailing_ = false;  // the text ends in a backslash below the root
};

}  // namespace tb
