#pragma once

#include <array>
#include <string_view>

// Names for the string-table ids that the code shows, so that a prompt reads as what it says.
// The ids are those of resources/strings.tsv and never change. The names are kept here by hand
// because the texts themselves give no readable identifier; a test checks every name against
// the table.
//
// Naming rule: "Msg" and a short English gloss of the text. A prompt made of two texts with a
// name or path between them has a "Head" and a "Tail" name. Texts of the file-error box are
// named after the error they tell.
#define TB_MESSAGE_IDS(X)                \
    X(MsgAskContinue, 193)               \
    X(MsgFloppyBackupDirSlow, 192)       \
    X(MsgMakeBackupDirBelowRoot, 196)    \
    X(MsgDeviceKindUnusable, 197)        \
    X(MsgNoBackupOfSwapFile, 200)        \
    X(MsgChooseSource, 205)              \
    X(MsgChooseBackupDir, 206)           \
    X(MsgNoBackupDirInSystemFolder, 207) \
    X(MsgEntryLimitReached, 209)         \
    X(MsgGatherFilesInFolders, 210)      \
    X(MsgSourceMissing, 211)             \
    X(MsgCopyToDeleteMissing, 212)       \
    X(MsgDeleteCopyHead, 213)            \
    X(MsgDeleteCopyTail, 214)            \
    X(MsgRemoveAllEntries, 217)          \
    X(MsgRemoveEntryHead, 218)           \
    X(MsgRemoveEntryTail, 219)           \
    X(MsgNoRestoreOntoItself, 232)       \
    X(MsgRestorePathMissing, 233)        \
    X(MsgNoRestoreToFloppy, 234)         \
    X(MsgNoRestoreToCdRom, 235)          \
    X(MsgCannotRestoreChoice, 236)       \
    X(MsgNoCopyToRestore, 237)           \
    X(MsgRestoreOverwriteHead, 238)      \
    X(MsgRestoreOverwriteTail, 239)      \
    X(MsgRecycleBin, 241)                \
    X(MsgOriginalPathIs, 246)            \
    X(MsgAlreadyInList, 254)             \
    X(MsgRestoreAllOverwrite, 255)       \
    X(MsgCopyMissing, 256)               \
    X(MsgDeleteAllCopies, 257)           \
    X(MsgNoFloppySource, 259)            \
    X(MsgNoWholeDiskBackup, 260)         \
    X(MsgNoBackupDirOnCdRom, 261)        \
    X(MsgNoWholeCdRomBackup, 262)        \
    X(MsgCdRomSourceSlow, 263)           \
    X(MsgRecordMismatch, 264)            \
    X(MsgCopySuffix, 265)                \
    X(MsgNameTakenHead, 266)             \
    X(MsgNameTakenTail, 267)             \
    X(MsgSameAsBackupDir, 271)           \
    X(MsgInsideBackupDir, 272)           \
    X(MsgBackupDirHead, 273)             \
    X(MsgDoesNotExistTail, 274)          \
    X(MsgChooseBackupDirDrive, 275)      \
    X(MsgAccessErrorCheckDevice, 381)    \
    X(MsgFileNotFound, 382)              \
    X(MsgBadFileMode, 383)               \
    X(MsgFileAlreadyOpen, 384)           \
    X(MsgDeviceIO, 385)                  \
    X(MsgFileAlreadyExists, 386)         \
    X(MsgDiskFull, 387)                  \
    X(MsgInputPastEnd, 388)              \
    X(MsgDeviceUnavailable, 389)         \
    X(MsgPermissionDenied, 390)          \
    X(MsgDiskNotReady, 391)              \
    X(MsgPathFileAccess, 392)            \
    X(MsgPathNotFound, 393)              \
    X(MsgCannotDeleteFile, 394)          \
    X(MsgUnknownDriveError, 395)         \
    X(MsgFileErrorTitle, 396)

namespace tb {

enum MessageId : int {
#define TB_MESSAGE_ENUM(name, id) name = id,
    TB_MESSAGE_IDS(TB_MESSAGE_ENUM)
#undef TB_MESSAGE_ENUM
};

struct NamedMessage {
    std::string_view name;
    MessageId id;
};

// Every name with its id, for the check against the string table.
inline constexpr std::array kNamedMessages = {
#define TB_MESSAGE_ENTRY(name, id) NamedMessage{#name, name},
    TB_MESSAGE_IDS(TB_MESSAGE_ENTRY)
#undef TB_MESSAGE_ENTRY
};

}  // namespace tb
