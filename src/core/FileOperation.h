#pragma once

#include <QString>
#include <QtGlobal>

#include "core/Globals.h"    // FileOpFlags
#include "platform/Shell.h"  // FO_COPY, FO_DELETE

// The one way files and folders are copied or deleted through the shell.
namespace tb {

// What an operation needs beyond FileOpFlags.
struct ShellExtras {
    // A copy: flushed to the disk before it answers, under its progress window and Cancel.
    bool flush = false;
    // No progress window, and so no Cancel: the removal of what a failed copy left.
    bool silent = false;
    // A tree copy into a folder it makes: items whose names the target's file system does not
    // hold are left out and counted here instead of failing the copy.
    platform::NamesLeftOut* leftOut = nullptr;
};

// Runs FO_COPY (from into the folder `to`) or FO_DELETE (from; `to` unused) with FileOpFlags.
// True only when the shell succeeded and nothing was aborted; false for an empty `from`, a
// copy without a target, or any failure. Never raises.
bool ShellFileOperation(qint32 operation, const QString& from, const QString& to,
                        ShellExtras extras = {});

// FO_DELETE of a folder only while it is empty, in one removal. True when it went; false
// without a word while it holds anything (or is gone), else with the shell's error box (a
// folder on which another file system is mounted among them). Never raises.
bool ShellDeleteEmptyFolder(const QString& folder);

}  // namespace tb
