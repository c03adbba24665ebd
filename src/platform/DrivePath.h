#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// One drive path as a value: "C:\Data\a.txt". The program compares, nests and joins drive paths
// through this type only, so that there is one rule for all of them: two paths name the same
// item when their texts are equal without regard to case.
namespace platform {

class DrivePath {
  public:
    // A plain drive path: a letter, ":", "\" and levels that are neither empty, "." nor "..",
    // and that hold no wildcard or forward slash. A drive root is "X:\". Nothing for any other
    // text; with `trailingBackslash` one backslash may end a path below the root (a folder
    // written "D:\Backup\"), and is left out.
    static std::optional<DrivePath> Parse(QStringView text, bool trailingBackslash = false);
    // True when the text begins as a drive path does: a drive letter's place, ":" and "\".
    static bool StartsWithRoot(QStringView text) {
        return text.size() >= 3 && text[1] == u':' && text[2] == u'\\';
    }
    // Parse for a folder: one trailing backslash allowed.
    static std::optional<DrivePath> ParseFolder(QStringView text) { return Parse(text, true); }

    // The path as text, without a trailing backslash except for a root ("C:\").
    const QString& Text() const { return text_; }
    bool IsRoot() const { return text_.size() == 3; }
    // The drive root of the path ("C:\").
    DrivePath Root() const;
    // The folder that holds the path; a root's is the root itself.
    DrivePath Parent() const;
    // The last level ("a.txt"); "" for a root.
    QString Name() const;
    // The levels below the root ("Data\a.txt"); "" for a root.
    QString Rest() const;

    // The path with one or more levels appended ("Sub\b.txt"); nothing when `levels` is empty
    // or is not plain (see Parse).
    std::optional<DrivePath> Join(QStringView levels) const;

    // True when the path lies strictly below `folder`: "D:\Backup\x" below "D:\Backup", not
    // "D:\Backup" itself and not "D:\Backup2\x".
    bool IsStrictlyBelow(const DrivePath& folder) const;
    // True when the path is `folder` or lies below it.
    bool IsAtOrBelow(const DrivePath& folder) const {
        return *this == folder || IsStrictlyBelow(folder);
    }

    // For the text of a path on this drive that may hold names a drive path cannot (the folders
    // of a walk, host names as found): its own spelling of this path and the levels after it,
    // when it lies strictly below this path (compared without regard to case); nothing
    // otherwise. SplitAtRoot splits such a text after its drive root ("C:\").
    struct Split {
        QStringView head;
        QStringView levels;
    };
    std::optional<Split> SplitBelow(QStringView text) const;
    static Split SplitAtRoot(QStringView text);
    // The path with levels appended as they are given (host names a walk found), without the
    // checks of Join.
    QString JoinLevels(QStringView levels) const;

    // Equal without regard to case.
    bool operator==(const DrivePath& other) const;

    // The drive kind (DriveKind) of the path's drive; 1 when the letter is not mapped.
    int Kind() const;
    // The host path. Throws RuntimeError as DriveMap::ToHost does.
    QString HostPath() const;

  private:
    explicit DrivePath(QString text) : text_(std::move(text)) {}
    QString text_;
};

// True when both texts are drive paths (see Parse, a trailing backslash allowed) that name the
// same item.
bool SameDrivePath(QStringView a, QStringView b);

// While one lives, counts how often each path is parsed (DrivePath::Parse) and resolved to its
// host place (the translation behind every file call), by the path without regard to case or a
// trailing backslash: tests prove an operation works each path out once. Off, the count costs
// one load per parse and resolution.
class PathCount {
  public:
    PathCount();
    ~PathCount();
    PathCount(const PathCount&) = delete;
    PathCount& operator=(const PathCount&) = delete;

    int Parses(QStringView path) const;
    int Resolutions(QStringView path) const;

    // Called by the parse and the resolution.
    static void Parsed(QStringView path);
    static void Resolved(QStringView path);

    struct State;

  private:
    State* state_;
};

}  // namespace platform
