/*
 * Collects key and section changes in a ProfileBatch and writes them in one Commit to either the
 * named file or ConfigFile. Commit shows a box through the current prompts when the write fails,
 * while CommitQuietly does not. Both return false without writing once ConfigWritesRefused is set.
 * CheckConfigFileAtStart sets that flag when the user chooses to go on after a failed probe. The
 * box texts come from resource strings.
 */
#include "core/ConfigSave.h"

#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/Prompts.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

QString Text(MessageId id) {
    try {
        // A message that cannot be loaded becomes empty text, so the box still shows the file and
        // the reason and the error does not escape.
        return LoadResString(id);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

}  // namespace

void ConfigSave::WriteString(const QString& section, const QString& key, const QString& value) {
    batch_.Write(section, key, value);
}

void ConfigSave::ClearIniSection(const QString& section) {
    batch_.ClearSection(section);
}

void ConfigSave::WriteSection(const QString& section, const KeyValues& keys) {
    batch_.ReplaceSection(section, keys);
}

void ConfigSave::WriteBackupFileSection(const std::vector<BackupEntry>& entries) {
    KeyValues keys;
    keys.reserve(entries.size());
    for (const BackupEntry& entry : entries) {
        QString rest = entry.Rest();
        // Records that would be too short to hold their fields, or have no key, are not written,
        // so [BackupFile] never gets a line that cannot be read back.
        if (!entry.name.isEmpty() && rest.size() >= 12) {
            keys.emplace_back(entry.name, std::move(rest));
        }
    }
    WriteSection(QStringLiteral("BackupFile"), keys);
}

void ConfigSave::WriteBackupFileSection(const BackupList& list) {
    std::vector<BackupEntry> entries;
    entries.reserve(size_t(list.count()));
    for (int i = 0; i < list.count(); ++i) {
        // i stays below count(), so at() cannot throw here.
        entries.push_back(list.at(i));
    }
    WriteBackupFileSection(entries);
}

const QString& ConfigSave::File() const {
    // With no file given, ConfigFile is read at each call, so its value at Commit is what counts.
    return file_.isEmpty() ? ConfigFile : file_;
}

bool ConfigSave::Commit() {
    // No box here: the start-up question already told the user nothing would be saved.
    if (ConfigWritesRefused) {
        return false;
    }
    const int number = batch_.Commit(File());
    // The batch answers an error number, and 0 means the write succeeded.
    if (number == 0) {
        return true;
    }
    CurrentPrompts().ConfigNotSaved(File(), number);
    return false;
}

bool ConfigSave::CommitQuietly() {
    return !ConfigWritesRefused && batch_.Commit(File()) == 0;
}

QString ConfigNotSavedText(const QString& file, int number) {
    return Text(MsgConfigNotSaved) + u'\n' + file + u'\n' + FileErrorText(number);
}

QString GoOnWithoutSavingText(bool unreadable, const QString& file, int number) {
    return Text(unreadable ? MsgConfigUnreadable : MsgProgramDirUnwritable) + u'\n' + file + u'\n' +
           FileErrorText(number) + QStringLiteral("\n\n") + Text(MsgContinueWithoutSaving);
}

bool CheckConfigFileAtStart() {
    // Leftovers go first so that the probe sees only the settings file itself.
    platform::RemoveProfileLeftovers(ConfigFile);
    const platform::ProfileUse use = platform::ProbeProfile(ConfigFile);
    if (use.readError == 0 && use.writeError == 0) {
        return true;
    }
    const bool unreadable = use.readError != 0;
    if (!CurrentPrompts().GoOnWithoutSaving(unreadable, ConfigFile,
                                            unreadable ? use.readError : use.writeError)) {
        return false;
    }
    // Never write over a file that could not be read: what this run holds is not what it holds.
    ConfigWritesRefused = true;
    // The flag covers ConfigSave, and the profile layer is also told to refuse, so no other writer
    // touches the file.
    platform::RefuseProfileWrites(ConfigFile);
    return true;
}

}  // namespace tb
