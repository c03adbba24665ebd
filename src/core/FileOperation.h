#pragma once

#include <QString>
#include <QtGlobal>

#include "core/Globals.h"    // FileOpFlags
#include "platform/Shell.h"  // FO_COPY, FO_DELETE

// The one way files and folders are copied or deleted through the shell.
namespace tb {

// Runs FO_COPY (from into the folder `to`) or FO_DELETE (from; `to` unused) with FileOpFlags.
// True only when the shell succeeded and nothing was aborted; false for an empty `from`, a
// copy without a target, or any failure. Never raises.
bool ShellFileOperation(qint32 operation, const QString& from, const QString& to);
// The same for a tree copy that leaves out (and counts in `leftOut`) the items whose names the
// target's file system does not hold, instead of failing for them.
bool ShellFileOperation(qint32 operation, const QString& from, const QString& to,
                        platform::NamesLeftOut* leftOut);

// FO_DELETE of a folder only while it is empty, in one removal. True when it went; false
// without a word while it holds anything (or is gone), else with the shell's error box (a
// folder on which another file system is mounted among them). Never raises.
bool ShellDeleteEmptyFolder(const QString& folder);

}  // namespace tb
