/*
 * Turns one hand-kept list of string-table names and ids into two things: the MessageId enum that
 * the code passes around, and the kNamedMessages array that pairs each name's spelling with its
 * value. Both come from the single TB_MESSAGE_IDS X-macro, which applies a given macro X to every
 * (name, id) pair, so the enum and the array always list the same entries. A new text takes one
 * X(name, id) line ending in a backslash like its neighbours; only the last line has none. The ids
 * rise with gaps, such as 175, 190 and 198, which have no name.
 */
#pragma once

#include <string_view>

// Names for the string-table ids that the code shows, so that a prompt reads as what it says.
// The ids are those of resources/strings.tsv and never change. The names are kept here by hand
// because the texts themselves give no readable identifier; a test checks every name against
// the table.
//
// Naming rule: "Msg" and a short English gloss of the text. A prompt made of two texts with a
// name or path between them has a "Head" and a "Tail" name. Texts of the file-error box are
// named after the error they tell. A text that the table holds more than once is told apart by
// where it is shown (Toolbar, Menu, Schedule), as a tooltip (Tip) or as a button. Labels that end
// in a colon end in "Label". 179 to 184 are the numerals one to six: after "week" they name Monday
// to Saturday; 178 "day" names Sunday there.
#define TB_MESSAGE_IDS(X)                     \
    X(MsgAlreadyRunning, 101)                 \
    X(MsgToolbarChooseSource, 102)            \
    X(MsgToolbarBackupAll, 103)               \
    X(MsgToolbarRestoreAll, 104)              \
    X(MsgToolbarDeleteAll, 105)               \
    X(MsgToolbarAttributesAndExtensions, 106) \
    X(MsgToolbarScheduleSettings, 107)        \
    X(MsgSetColours, 108)                     \
    X(MsgHelp, 109)                           \
    X(MsgToolbarAbout, 110)                   \
    X(MsgToolbarExit, 111)                    \
    X(MsgOnceOnADate, 112)                    \
    X(MsgScheduleState, 113)                  \
    X(MsgScheduleTime, 114)                   \
    X(MsgMenuFileSettingsWindow, 115)         \
    X(MsgMinimizeToIcon, 116)                 \
    X(MsgFileList, 117)                       \
    X(MsgQuickButtonArea, 118)                \
    X(MsgTarget, 119)                         \
    X(MsgShowSourceLocation, 120)             \
    X(MsgProperties, 121)                     \
    X(MsgShowSourceProperties, 122)           \
    X(MsgRemoveThisItem, 123)                 \
    X(MsgRemoveChosenWithCopies, 124)         \
    X(MsgRemoveAll, 125)                      \
    X(MsgClearListWithCopies, 126)            \
    X(MsgNameLabel, 127)                      \
    X(MsgTypeLabel, 128)                      \
    X(MsgSizeLabel, 129)                      \
    X(MsgCreatedLabel, 130)                   \
    X(MsgModifiedLabel, 131)                  \
    X(MsgStartWithWindows, 132)               \
    X(MsgBackupOnAdd, 133)                    \
    X(MsgAutoBackupOnAdd, 134)                \
    X(MsgSoundPrompts, 135)                   \
    X(MsgSoundWhenAllDone, 136)               \
    X(MsgDeleteToRecycleBin, 137)             \
    X(MsgDeletePermanently, 138)              \
    X(MsgEnterBackupDirPath, 139)             \
    X(MsgApply, 140)                          \
    X(MsgMakeThenEnterAnother, 141)           \
    X(MsgCancel, 142)                         \
    X(MsgCancelMakeNothing, 143)              \
    X(MsgClose, 144)                          \
    X(MsgBrowse, 145)                         \
    X(MsgSelectBackupDir, 146)                \
    X(MsgKeyinCreate, 147)                    \
    X(MsgTypePathToMakeBackupDir, 148)        \
    X(MsgShowBackupDirWhenMade, 149)          \
    X(MsgShowBackupDirWhenMadeTip, 150)       \
    X(MsgDeleteBackupDir, 151)                \
    X(MsgDeleteFolderOrRecord, 152)           \
    X(MsgListRecord, 153)                     \
    X(MsgRecordOnlyNoFiles, 154)              \
    X(MsgDeleteEverything, 155)               \
    X(MsgFolderFilesAndRecord, 156)           \
    X(MsgShowCopyLocation, 157)               \
    X(MsgBackupDirLabel, 158)                 \
    X(MsgBackupDateLabel, 159)                \
    X(MsgBackupPathLabel, 160)                \
    X(MsgBackupNameLabel, 161)                \
    X(MsgBackup, 162)                         \
    X(MsgCopyIntoBackupDir, 163)              \
    X(MsgRestore, 164)                        \
    X(MsgRestoreToOriginalPlace, 165)         \
    X(MsgDelete, 166)                         \
    X(MsgDeleteFromBackupDir, 167)            \
    X(MsgMaximize, 168)                       \
    X(MsgMenuBackupAll, 169)                  \
    X(MsgScheduleSettings, 170)               \
    X(MsgMenuColours, 171)                    \
    X(MsgMenuAbout, 172)                      \
    X(MsgMenuExit, 173)                       \
    X(MsgBackupDirList, 174)                  \
    X(MsgBackupOnce, 176)                     \
    X(MsgDaily, 177)                          \
    X(MsgDay, 178)                            \
    X(MsgNumeralOne, 179)                     \
    X(MsgNumeralTwo, 180)                     \
    X(MsgNumeralThree, 181)                   \
    X(MsgNumeralFour, 182)                    \
    X(MsgNumeralFive, 183)                    \
    X(MsgNumeralSix, 184)                     \
    X(MsgWeekly, 185)                         \
    X(MsgMonthly, 186)                        \
    X(MsgNoSchedule, 187)                     \
    X(MsgTodaysBackupDone, 188)               \
    X(MsgRecurringBackup, 189)                \
    X(MsgEnterValidPath, 191)                 \
    X(MsgFloppyBackupDirSlow, 192)            \
    X(MsgAskContinue, 193)                    \
    X(MsgCannotMakeBackupDir, 194)            \
    X(MsgRenameOrChooseAnother, 195)          \
    X(MsgMakeBackupDirBelowRoot, 196)         \
    X(MsgDeviceKindUnusable, 197)             \
    X(MsgNoBackupDirOnDeviceKind, 199)        \
    X(MsgNoBackupOfSwapFile, 200)             \
    X(MsgNoEntriesForSchedule, 201)           \
    X(MsgContains, 202)                       \
    X(MsgCountWord, 203)                      \
    X(MsgFiles, 204)                          \
    X(MsgChooseSource, 205)                   \
    X(MsgChooseBackupDir, 206)                \
    X(MsgNoBackupDirInSystemFolder, 207)      \
    X(MsgEntryLimitReached, 209)              \
    X(MsgGatherFilesInFolders, 210)           \
    X(MsgSourceMissing, 211)                  \
    X(MsgCopyToDeleteMissing, 212)            \
    X(MsgDeleteCopyHead, 213)                 \
    X(MsgDeleteCopyTail, 214)                 \
    X(MsgBackupDirExists, 215)                \
    X(MsgRemoveAllEntries, 217)               \
    X(MsgRemoveEntryHead, 218)                \
    X(MsgRemoveEntryTail, 219)                \
    X(MsgRemoveBackupDirHead, 220)            \
    X(MsgFromListTail, 221)                   \
    X(MsgDeleteDisketteYourself, 222)         \
    X(MsgDeleteDriveHead, 223)                \
    X(MsgDeleteDriveTail, 224)                \
    X(MsgWithAllFilesTail, 225)               \
    X(MsgSystemFolderStays, 226)              \
    X(MsgAndRemoveRecords, 227)               \
    X(MsgImportantFolderStays, 228)           \
    X(MsgChooseAgainToDelete, 230)            \
    X(MsgFromListWithRecordsTail, 231)        \
    X(MsgNoRestoreOntoItself, 232)            \
    X(MsgRestorePathMissing, 233)             \
    X(MsgNoRestoreToFloppy, 234)              \
    X(MsgNoRestoreToCdRom, 235)               \
    X(MsgCannotRestoreChoice, 236)            \
    X(MsgNoCopyToRestore, 237)                \
    X(MsgRestoreOverwriteHead, 238)           \
    X(MsgRestoreOverwriteTail, 239)           \
    X(MsgBackingUp, 240)                      \
    X(MsgRecycleBin, 241)                     \
    X(MsgFolders, 245)                        \
    X(MsgOriginalPathIs, 246)                 \
    X(MsgToolLocalFilesOnly, 251)             \
    X(MsgToolNotWholeDisk, 252)               \
    X(MsgAlreadyInList, 254)                  \
    X(MsgRestoreAllOverwrite, 255)            \
    X(MsgCopyMissing, 256)                    \
    X(MsgDeleteAllCopies, 257)                \
    X(MsgNoFloppySource, 259)                 \
    X(MsgNoWholeDiskBackup, 260)              \
    X(MsgNoBackupDirOnCdRom, 261)             \
    X(MsgNoWholeCdRomBackup, 262)             \
    X(MsgCdRomSourceSlow, 263)                \
    X(MsgRecordMismatch, 264)                 \
    X(MsgCopySuffix, 265)                     \
    X(MsgNameTakenHead, 266)                  \
    X(MsgNameTakenTail, 267)                  \
    X(MsgUnknown, 268)                        \
    X(MsgSameAsBackupDir, 271)                \
    X(MsgInsideBackupDir, 272)                \
    X(MsgBackupDirHead, 273)                  \
    X(MsgDoesNotExistTail, 274)               \
    X(MsgChooseBackupDirDrive, 275)           \
    X(MsgEmptyName, 276)                      \
    X(MsgNameCharsNotAllowed, 277)            \
    X(MsgRenamePlease, 278)                   \
    X(MsgNameExistsRename, 279)               \
    X(MsgUseNewOrder, 280)                    \
    X(MsgDropNewOrder, 281)                   \
    X(MsgAbout, 291)                          \
    X(MsgCancelButton, 296)                   \
    X(MsgCancelLeave, 297)                    \
    X(MsgOkButton, 298)                       \
    X(MsgOkLeave, 299)                        \
    X(MsgSavedTextColour, 301)                \
    X(MsgModifiedTextColour, 302)             \
    X(MsgNoSourceTextColour, 303)             \
    X(MsgFileName, 304)                       \
    X(MsgDefaultColours, 305)                 \
    X(MsgDragDefaultToRestore, 306)           \
    X(MsgDefaults, 307)                       \
    X(MsgUseDefaults, 308)                    \
    X(MsgFormerSettings, 309)                 \
    X(MsgBackToOpeningSettings, 310)          \
    X(MsgLeaveUnchanged, 311)                 \
    X(MsgOk, 312)                             \
    X(MsgSaveColoursAndLeave, 313)            \
    X(MsgDefaultTextBoxBack, 314)             \
    X(MsgDefaultButtonBack, 315)              \
    X(MsgDefaultNormalText, 316)              \
    X(MsgDefaultModifiedText, 317)            \
    X(MsgDefaultNoSourceText, 318)            \
    X(MsgDefaultQuickButtonAreaBack, 319)     \
    X(MsgDragCustomColour, 320)               \
    X(MsgRed, 321)                            \
    X(MsgGreen, 322)                          \
    X(MsgBlue, 323)                           \
    X(MsgMakeNoBackup, 331)                   \
    X(MsgNoBackupNoDateTime, 332)             \
    X(MsgScheduleBackupAll, 333)              \
    X(MsgBackupEveryListedFile, 334)          \
    X(MsgBackupChosen, 335)                   \
    X(MsgBackupChosenListedFiles, 336)        \
    X(MsgYear, 337)                           \
    X(MsgMonth, 338)                          \
    X(MsgBackupOnlyOnce, 339)                 \
    X(MsgHour, 340)                           \
    X(MsgMinute, 341)                         \
    X(MsgSaveSettingsAndLeave, 342)           \
    X(MsgNoFileChosen, 343)                   \
    X(MsgTimeWrong, 344)                      \
    X(MsgCheckDateTimeForTime, 345)           \
    X(MsgWeekdayWrong, 346)                   \
    X(MsgCheckDateTimeForDate, 347)           \
    X(MsgYearBeforeThisYear, 348)             \
    X(MsgSetYearAgain, 349)                   \
    X(MsgMonthWrong, 350)                     \
    X(MsgDayWrong, 351)                       \
    X(MsgOnceInThePast, 352)                  \
    X(MsgOnceTimeWrong, 353)                  \
    X(MsgSunday, 354)                         \
    X(MsgMonday, 355)                         \
    X(MsgTuesday, 356)                        \
    X(MsgWednesday, 357)                      \
    X(MsgThursday, 358)                       \
    X(MsgFriday, 359)                         \
    X(MsgSaturday, 360)                       \
    X(MsgTakesEffectNextStart, 361)           \
    X(MsgScheduledBackup, 362)                \
    X(MsgSaveCurrentSettings, 363)            \
    X(MsgOrder, 364)                          \
    X(MsgSetListOrder, 365)                   \
    X(MsgMonthEndIs31, 366)                   \
    X(MsgAccessErrorCheckDevice, 381)         \
    X(MsgFileNotFound, 382)                   \
    X(MsgBadFileMode, 383)                    \
    X(MsgFileAlreadyOpen, 384)                \
    X(MsgDeviceIO, 385)                       \
    X(MsgFileAlreadyExists, 386)              \
    X(MsgDiskFull, 387)                       \
    X(MsgInputPastEnd, 388)                   \
    X(MsgDeviceUnavailable, 389)              \
    X(MsgPermissionDenied, 390)               \
    X(MsgDiskNotReady, 391)                   \
    X(MsgPathFileAccess, 392)                 \
    X(MsgPathNotFound, 393)                   \
    X(MsgCannotDeleteFile, 394)               \
    X(MsgUnknownDriveError, 395)              \
    X(MsgFileErrorTitle, 396)                 \
    X(MsgCopyNotPutBack, 397)                 \
    X(MsgFileSettingsWindow, 450)             \
    X(MsgDropToSetReadOnlyOrExtension, 451)   \
    X(MsgRemoveReadOnly, 452)                 \
    X(MsgSetReadOnly, 453)                    \
    X(MsgChangeExtension, 454)                \
    X(MsgRemoveReadOnlyWorkDone, 455)         \
    X(MsgRemoveReadOnlyInPlace, 456)          \
    X(MsgSetReadOnlyInPlace, 457)             \
    X(MsgChangeExtensionInPlace, 458)         \
    X(MsgReadOnlySetting, 459)                \
    X(MsgUseKnownExtension, 460)              \
    X(MsgAllExtensionTypes, 461)              \
    X(MsgChangeAllTypesToNew, 462)            \
    X(MsgOldExtension, 463)                   \
    X(MsgNewExtension, 464)                   \
    X(MsgBrowseReadOnlyOrExtension, 465)      \
    X(MsgChosenExtension, 466)                \
    X(MsgAllFilesOrTypeEsc, 467)              \
    X(MsgAllFiles, 468)                       \
    X(MsgAllFolders, 469)                     \
    X(MsgAllFilesAndSubfolders, 470)          \
    X(MsgFilesNotFolders, 471)                \
    X(MsgFoldersNotFiles, 472)                \
    X(MsgFilesAndFolders, 473)                \
    X(MsgChooseExtensionEsc, 474)             \
    X(MsgEnterNewExtensionEsc, 475)           \
    X(MsgChooseFolderToChange, 476)           \
    X(MsgFilesPart, 477)                      \
    X(MsgDroppedFilesTotal, 478)              \
    X(MsgChangedFilesTotal, 479)              \
    X(MsgDropToChangeExtension, 480)          \
    X(MsgBrowseToChangeExtension, 481)        \
    X(MsgChangeExtensionDone, 482)            \
    X(MsgDropToRemoveReadOnly, 483)           \
    X(MsgRemoveReadOnlyDone, 484)             \
    X(MsgBrowseToRemoveReadOnly, 485)         \
    X(MsgDropToSetReadOnly, 486)              \
    X(MsgSetReadOnlyDone, 487)                \
    X(MsgBrowseToSetReadOnly, 488)            \
    X(MsgFoldersPart, 489)                    \
    X(MsgMatchedTotal, 490)                   \
    X(MsgSubfoldersTotal, 491)                \
    X(MsgChangedFoldersTotal, 492)            \
    X(MsgFolderItselfIncluded, 493)           \
    X(MsgExtensionStartsWithDot, 494)         \
    X(MsgBadExtension, 495)                   \
    X(MsgBadCharacter, 496)                   \
    X(MsgSetAllAttributes, 497)               \
    X(MsgSetAllAttributesInPlace, 498)        \
    X(MsgDropToSetAllAttributes, 499)         \
    X(MsgSetAllAttributesDone, 500)           \
    X(MsgBackToFileSettingsWindow, 501)       \
    X(MsgCloseToMainWindow, 502)              \
    X(MsgReadOnly, 503)                       \
    X(MsgArchive, 504)                        \
    X(MsgHidden, 505)                         \
    X(MsgSystem, 506)                         \
    X(MsgConfigNotSaved, 601)                 \
    X(MsgConfigUnreadable, 602)               \
    X(MsgProgramDirUnwritable, 603)           \
    X(MsgContinueWithoutSaving, 604)          \
    X(MsgProgramDirOnNoDrive, 605)            \
    X(MsgInternalFaultEnds, 610)

namespace tb {

// An unscoped enum over int, so each name sits directly in namespace tb and converts to int
// wherever a number is wanted. Each enumerator gets exactly the id written beside it, not its
// position in the list, so moving or removing a line changes no other id. No entry has the value
// 0, which is why a value-initialized MessageId{}, as DriveBox and DriveRule use for "none",
// differs from every name. Two names with the same id would compile and compare equal; the same
// name written twice fails to compile as a redefinition.
enum MessageId : int {
// Each X(name, id) becomes the enumerator "name = (id),". The parentheses keep an id written as an
// expression whole, and the comma after the last enumerator is allowed since C++11, so every entry
// can be expanded the same way. The helper is undefined right after its one expansion so that its
// name cannot clash with anything later, while TB_MESSAGE_IDS itself stays defined in every file
// that includes this header and can be expanded again with another helper.
#define TB_MESSAGE_ENUM(name, id) name = (id),
    // The list only becomes code here, so a misspelt name, a stray character or a missing
    // backslash in an X line shows up as a compile error inside this enum rather than where the
    // line was written. The entries are expanded in their written order. For the enum that order
    // does not matter because every value is given explicitly. For the array below the same order
    // decides the order of its rows.
    TB_MESSAGE_IDS(TB_MESSAGE_ENUM)
#undef TB_MESSAGE_ENUM
};

// One row of the table that is checked against the string table: the enumerator's name as text and
// the enum value it stands for. Both fields can be built at compile time, which lets
// kNamedMessages be an inline constexpr array. Being inline, it is one object shared by every
// translation unit that includes this header, not a copy in each. Being constexpr, it is filled
// before the program runs and can also be examined in constant expressions.
struct NamedMessage {
    // Points into the string literal that #name produces. Literals live for the whole program, so
    // the view stays valid wherever the array is read. The text is exactly the enumerator's
    // spelling, for example "MsgAlreadyRunning" for 101, so a check can report a mismatch by the
    // name a maintainer searches for. The view's size is the spelling's length and leaves out the
    // literal's terminating zero.
    std::string_view name;
    // Holds the enumerator itself, not the raw number: the entry for 101 expands to
    // NamedMessage{"MsgAlreadyRunning", MsgAlreadyRunning}, so its value comes from the enum above
    // and cannot drift from it. The array therefore has one row per enumerator, in list order, and
    // its length is std::size(kNamedMessages). The comma after its last row is allowed in an
    // initializer list, as in the enum.
    MessageId id;
};

// Every name with its id, for the check against the string table. A plain array: deducing a
// std::array of this many elements exceeds clang's nesting limit.
inline constexpr NamedMessage kNamedMessages[] = {
#define TB_MESSAGE_ENTRY(name, id) NamedMessage{#name, name},
    TB_MESSAGE_IDS(TB_MESSAGE_ENTRY)
#undef TB_MESSAGE_ENTRY
};

}  // namespace tb
