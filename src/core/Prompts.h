#pragma once

#include <QString>

// What the core asks and tells the person: the file-error box, the box after files of a folder
// backup failed, the box after a failed save of the settings file and the start-up question
// about a settings file that cannot be used (their words: PublicUse.h, ConfigSave.h). The core
// opens no window: the program installs its message boxes at start (app/MessageBoxPrompts.h), a
// test its own answers. Until one is installed, each prompt goes to standard error and takes its
// safe answer (Cancel, OK, No).
namespace tb {

class Prompts {
  public:
    virtual ~Prompts() = default;

    // The file-error box for a run-time error number: vbRetry, vbCancel or vbOK.
    virtual int FileError(int number) = 0;
    // Once at the end of a folder backup or restore in which `count` files could not be
    // copied, the first with `number` at `firstPath`.
    virtual void FilesFailed(int number, int count, const QString& firstPath) = 0;
    // A save of the settings file `file` failed with `number`; the file is as it was.
    virtual void ConfigNotSaved(const QString& file, int number) = 0;
    // At start the settings file `file` cannot be read (`unreadable`) or its folder cannot be
    // written, with `number`: true to go on without saving, false to end the program.
    virtual bool GoOnWithoutSaving(bool unreadable, const QString& file, int number) = 0;
};

// The prompts in use from now on; nullptr puts the default (standard error) back. The caller
// keeps the object alive while it is installed.
void SetPrompts(Prompts* prompts);
Prompts& CurrentPrompts();

}  // namespace tb
