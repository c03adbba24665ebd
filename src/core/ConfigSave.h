#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/BackupList.h"
#include "platform/Profile.h"

// Saving the settings file (ConfigFile) as one write, and checking at start that it can be used.
namespace tb {

// One save of several keys and sections: the changes are collected here and replace the file
// at once on Commit, so a crash, a full disk or a read-only folder leaves the old file or the
// new one, never a mix.
class ConfigSave {
  public:
    using KeyValues = std::vector<std::pair<QString, QString>>;

    // A save of ConfigFile as it is at Commit, or of `file` (ClearIniSection's callers name it).
    ConfigSave() = default;
    explicit ConfigSave(QString file) : file_(std::move(file)) {}

    void WriteString(const QString& section, const QString& key, const QString& value);
    // ClearIniSection's rule: the section goes when it holds any key line.
    void ClearIniSection(const QString& section);
    // The section rewritten whole: ClearIniSection, then each key in order.
    void WriteSection(const QString& section, const KeyValues& keys);
    // [BackupFile] rewritten whole in the order of the entries: each entry's name = its record
    // from "<" on, left out when the name is empty or the rest shorter than 12 characters.
    void WriteBackupFileSection(const std::vector<BackupEntry>& entries);
    void WriteBackupFileSection(const BackupList& list);

    // True when saved (or nothing changed). A failure tells the user once, with the file's name
    // and the reason, and leaves the file as it was; no box when the start already said that
    // nothing of this run will be saved.
    bool Commit();
    // The same without a word: for the repairs and stamps whose failure the program passes
    // over (the next start repairs again). True when saved (or nothing changed).
    bool CommitQuietly();

  private:
    const QString& File() const;

    QString file_;
    platform::ProfileBatch batch_;
};

// At start, with this the only running copy: removes the temporary files a killed save left
// beside the settings file, then, when the file exists but cannot be read or the program folder
// cannot be written, says so once and asks whether to go on without saving. False when the
// user chose to end the program. After going on, nothing is written to the file in this run.
bool CheckConfigFileAtStart();

// What the two boxes say: a failed save, and the start-up question (`number` is the error of
// reading the file when `unreadable`, else of writing its folder).
QString ConfigNotSavedText(const QString& file, int number);
QString GoOnWithoutSavingText(bool unreadable, const QString& file, int number);

}  // namespace tb
