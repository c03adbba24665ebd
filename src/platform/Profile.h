#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Private-profile (INI) files with the platform's semantics. `file` is a drive path.
namespace platform {

// GetPrivateProfileString with a key: the trimmed value cut to bufferSize - 1 characters, or
// `defaultValue` when the section or key is missing.
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue,
                         int bufferSize, const QString& file);

// GetPrivateProfileString without a key: the section's key names in file order, as many as fit
// a buffer of bufferSize characters with a NUL after each.
QStringList GetProfileKeys(const QString& section, int bufferSize, const QString& file);

// GetPrivateProfileSection: the section's lines "key=value" in file order, as many as fit.
QStringList GetProfileSection(const QString& section, int bufferSize, const QString& file);

// WritePrivateProfileString: writes key = value in place or appends it at the end of its
// section (creating section and file). The file is replaced atomically. False on failure.
bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& file);
// WritePrivateProfileString with no value: deletes the key.
bool DeleteProfileKey(const QString& section, const QString& key, const QString& file);
// WritePrivateProfileString with no key: deletes the whole section.
bool DeleteProfileSection(const QString& section, const QString& file);

// Several changes of one file made as one: at Commit they are applied in order to the file's
// content as it is then, and the file is replaced once (one temporary file, one flush, one
// rename), so it holds either all of them or none. A change that a single write would refuse
// (a line break in a text, "=" in a key) is left out and the others go on.
class ProfileBatch {
  public:
    void Write(const QString& section, const QString& key, const QString& value);
    void DeleteKey(const QString& section, const QString& key);
    void DeleteSection(const QString& section);
    // The whole section goes when its first occurrence holds a key line; a bare header stays.
    void ClearSection(const QString& section);
    // ClearSection, then a write of each pair in order, done as one change.
    void ReplaceSection(const QString& section, std::vector<std::pair<QString, QString>> pairs);
    bool Empty() const { return changes_.empty(); }

    // 0, or the run-time error number of the failure; the file is then byte for byte as it
    // was. A batch that changes nothing writes nothing.
    int Commit(const QString& file) const;
    int CommitHost(const QString& hostFile) const;

    enum class Kind { Write, DeleteKey, DeleteSection, ClearSection, ReplaceSection };
    struct Change {
        Kind kind;
        QString section, key, value;
        std::vector<std::pair<QString, QString>> pairs;
    };

  private:
    std::vector<Change> changes_;
};

// While a group lives, the reads of its file come from the file's content as the group found
// it, with the group's writes made on it, and the writes wait: the file is replaced once, when
// the group ends, with all of them (one temporary file, one flush, one rename). For a run of
// reads with repairs that nothing else writes meanwhile, such as a window's load: a crash
// before the end leaves the file as it was, to be repaired again. A write in a group answers
// whether it would be made; one that cannot be made at the end is lost, as a repair may be.
// Writes that are refused (RefuseProfileWrites) stay refused. A file that cannot be read when
// the group starts is read and written the usual way. One group at a time.
class ProfileGroup {
  public:
    explicit ProfileGroup(const QString& file);
    ~ProfileGroup();
    ProfileGroup(const ProfileGroup&) = delete;
    ProfileGroup& operator=(const ProfileGroup&) = delete;

  private:
    bool active_ = false;
};

// What keeps a settings file from being used: the run-time error number of reading it (the
// file exists but cannot be read, or its drive is not ready) and of writing it (its folder
// takes no new file, or the file is read-only); 0 for none.
struct ProfileUse {
    int readError = 0;
    int writeError = 0;
};
ProfileUse ProbeProfile(const QString& file);

// Every write to `file` fails (error 70) for the rest of the run, the file untouched; reads go
// on. An empty path ends every such refusal.
void RefuseProfileWrites(const QString& file);

// Removes what a killed writer of `file` left beside it: its temporary files, by the writer's
// own pattern, of processes that no longer run. Answers how many went.
int RemoveProfileLeftovers(const QString& file);

// The same on host paths (the drive map itself lives in such a file).
namespace host {
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue,
                         int bufferSize, const QString& hostFile);
QStringList GetProfileSection(const QString& section, int bufferSize, const QString& hostFile);
QStringList GetProfileKeys(const QString& section, int bufferSize, const QString& hostFile);
bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& hostFile);
bool DeleteProfileKey(const QString& section, const QString& key, const QString& hostFile);
bool DeleteProfileSection(const QString& section, const QString& hostFile);
}  // namespace host

}  // namespace platform
