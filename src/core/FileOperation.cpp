/*
 * Wraps the platform shell file operation so that copies and deletes answer a bool and never
 * raise.
 */
#include "core/FileOperation.h"

#include "platform/HandlerScope.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

bool Run(platform::SHFILEOPSTRUCT& op, int extraFlags = 0) {
    try {
        // The shell keeps events running while it works; a close arriving then waits.
        platform::HandlerScope scope;
        // FileOpFlags is read at every call, so a change to it takes effect at the next operation;
        // the extra flag is OR-ed in.
        op.fFlags = FileOpFlags | extraFlags;
        // Cleared before the call so that only an abort during this run fails it.
        op.fAnyOperationsAborted = false;
        const int result = platform::SHFileOperation(op);
        return result == 0 && !op.fAnyOperationsAborted;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

}  // namespace

bool ShellFileOperation(qint32 operation, const QString& from, const QString& to,
                        ShellExtras extras) {
    if (from.isEmpty()) {
        return false;
    }
    // A delete needs no target; a copy with an empty target is refused before the shell is asked.
    if (operation != platform::FO_DELETE && to.isEmpty()) {
        return false;
    }
    platform::SHFILEOPSTRUCT op;
    op.wFunc = operation;
    op.pFrom = from;
    // A delete sends no target even when `to` was given.
    op.pTo = operation == platform::FO_DELETE ? QString() : to;
    op.flushTarget = extras.flush;
    op.leftOut = extras.leftOut;
    return Run(op, extras.silent ? platform::FOF_SILENT : 0);
}

bool ShellDeleteEmptyFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    platform::SHFILEOPSTRUCT op;
    op.wFunc = platform::FO_DELETE;
    op.pFrom = folder;
    op.onlyIfEmpty = true;
    return Run(op);
}

}  // namespace tb
