/*
 * Checks and builds paths of the form "X:\levels" with backslash separators and compares them
 * without regard to case. A root keeps its backslash ("C:\"), while any other path is held without
 * a trailing one. Parent, Join, SplitBelow and JoinLevels all rely on that one-backslash rule.
 * While a PathCount exists, Parse and Resolved count calls per path under a key that is
 * upper-cased and has no trailing backslash.
 */
#include "platform/DrivePath.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/Drives.h"

namespace platform {

namespace {

bool IsDriveLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Levels separated by single backslashes, each neither empty, "." nor "..", holding no
// wildcard or forward slash.
bool ArePlainLevels(QStringView levels) {
    // Example: "a\b" splits into "a" and "b" and passes. "a\\b" has an empty level and fails, and
    // so does a trailing backslash, which leaves an empty last level.
    if (levels.isEmpty()) {
        return false;
    }
    qsizetype start = 0;
    for (;;) {
        qsizetype stop = levels.indexOf(u'\\', start);
        if (stop < 0) {
            stop = levels.size();
        }
        const QStringView level = levels.mid(start, stop - start);
        if (level.isEmpty() || level == u"." || level == u"..") {
            return false;
        }
        for (const QChar c : level) {
            if (c == u'*' || c == u'?' || c == u'/') {
                return false;
            }
        }
        if (stop == levels.size()) {
            return true;
        }
        start = stop + 1;
    }
}

}  // namespace

std::optional<DrivePath> DrivePath::Parse(QStringView text, bool trailingBackslash) {
    PathCount::Parsed(text);
    // "C:\" is the shortest valid path; "C:" and "C:a" fail here.
    if (text.size() < 3 || !IsDriveLetter(text[0]) || text[1] != u':' || text[2] != u'\\') {
        return std::nullopt;
    }
    if (text.size() == 3) {
        return DrivePath(text.toString());
    }
    // Example: "C:\a\" becomes "C:\a" when trailingBackslash is true; otherwise it is refused.
    if (text.endsWith(u'\\')) {
        if (!trailingBackslash) {
            return std::nullopt;
        }
        text.chop(1);
    }
    if (!ArePlainLevels(text.mid(3))) {
        return std::nullopt;
    }
    return DrivePath(text.toString());
}

DrivePath DrivePath::Root() const {
    return DrivePath(text_.left(3));
}

DrivePath DrivePath::Parent() const {
    if (IsRoot()) {
        return *this;
    }
    const qsizetype last = text_.lastIndexOf(u'\\');
    // Example: in "C:\a" the last backslash is at 2, so the parent is "C:\"; "C:\a\b" gives
    // "C:\a".
    return DrivePath(last <= 2 ? text_.left(3) : text_.left(last));
}

QString DrivePath::Name() const {
    return IsRoot() ? QString() : text_.mid(text_.lastIndexOf(u'\\') + 1);
}

QString DrivePath::Rest() const {
    return text_.mid(3);
}

std::optional<DrivePath> DrivePath::Join(QStringView levels) const {
    if (!ArePlainLevels(levels)) {
        return std::nullopt;
    }
    // A root already ends in its backslash: "C:\" + "x" gives "C:\x", while "C:\a" gives "C:\a\x".
    return DrivePath(IsRoot() ? text_ + levels.toString() : text_ + u'\\' + levels.toString());
}

bool DrivePath::IsStrictlyBelow(const DrivePath& folder) const {
    const qsizetype n = folder.text_.size();
    // Example: folder "C:\a" and path "C:\ab" share a start, but the character at 4 is 'b', so the
    // answer is false; "C:\a\b" passes.
    if (text_.size() <= n || !text_.startsWith(folder.text_, Qt::CaseInsensitive)) {
        return false;
    }
    // The folder's own text ends in its backslash only when it is a root.
    return folder.IsRoot() || text_[n] == u'\\';
}

std::optional<DrivePath::Split> DrivePath::SplitBelow(QStringView text) const {
    const qsizetype n = text_.size();
    // levels is the index where the rest begins, past the separating backslash unless this is a
    // root.
    const qsizetype levels = IsRoot() ? n : n + 1;
    if (text.size() <= levels || !text.startsWith(text_, Qt::CaseInsensitive) ||
        (!IsRoot() && text[n] != u'\\')) {
        return std::nullopt;
    }
    return Split{text.left(n), text.mid(levels)};
}

DrivePath::Split DrivePath::SplitAtRoot(QStringView text) {
    // Text shorter than three characters is all root, with an empty rest.
    const qsizetype n = std::min<qsizetype>(text.size(), 3);
    return Split{text.left(n), text.mid(n)};
}

QString DrivePath::JoinLevels(QStringView levels) const {
    if (levels.isEmpty()) {
        return text_;
    }
    QString joined = text_;
    if (!IsRoot()) {
        joined += u'\\';
    }
    joined += levels;
    return joined;
}

bool DrivePath::operator==(const DrivePath& other) const {
    return text_.compare(other.text_, Qt::CaseInsensitive) == 0;
}

int DrivePath::Kind() const {
    return DriveMap::GetDriveType(text_.left(3));
}

QString DrivePath::HostPath() const {
    return DriveMap::ToHost(text_);
}

bool SameDrivePath(QStringView a, QStringView b) {
    const std::optional<DrivePath> pa = DrivePath::ParseFolder(a);
    const std::optional<DrivePath> pb = DrivePath::ParseFolder(b);
    return pa && pb && *pa == *pb;
}

struct PathCount::State {
    std::mutex mutex;
    QHash<QString, int> parses;
    QHash<QString, int> resolutions;
};

namespace {

// Points at the state of the live PathCount, or is null when there is none; Parsed and Resolved
// then do nothing.
std::atomic<PathCount::State*> g_count{nullptr};

QString CountKey(QStringView path) {
    // Example: "c:\a\" and "C:\A" both count under "C:\A"; a root such as "c:\" keeps its
    // backslash.
    if (path.size() > 3 && path.endsWith(u'\\')) {
        path.chop(1);
    }
    return path.toString().toUpper();
}

}  // namespace

PathCount::PathCount() : state_(new State) {
    g_count.store(state_);
}

// The pointer is cleared before the state is deleted, so a recorder that loads it afterwards finds
// null.
PathCount::~PathCount() {
    g_count.store(nullptr);
    delete state_;
}

int PathCount::Parses(QStringView path) const {
    const std::lock_guard lock(state_->mutex);
    return state_->parses.value(CountKey(path));
}

int PathCount::Resolutions(QStringView path) const {
    const std::lock_guard lock(state_->mutex);
    return state_->resolutions.value(CountKey(path));
}

void PathCount::Parsed(QStringView path) {
    if (State* s = g_count.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(s->mutex);
        ++s->parses[CountKey(path)];
    }
}

void PathCount::Resolved(QStringView path) {
    if (State* s = g_count.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(s->mutex);
        ++s->resolutions[CountKey(path)];
    }
}

}  // namespace platform
