/*
 * Implements the core's Prompts with platform message boxes and installs one instance through
 * SetPrompts. Each prompt gets its text from the core's text helpers and chooses the buttons and
 * icon itself. FileError returns the pressed button, so the caller can tell Retry from Cancel,
 * while GoOnWithoutSaving turns the answer into Yes or not Yes.
 */
#include "app/MessageBoxPrompts.h"

#include "core/ConfigSave.h"
#include "core/Prompts.h"
#include "core/PublicUse.h"
#include "platform_ui/Ui.h"

namespace tb {

namespace {

class MessageBoxPrompts final : public Prompts {
  public:
    // The file-error boxes carry their own title (text 396); the others the program's.
    int FileError(int number) override {
        const QString prompt = FileErrorText(number);
        // Retry and Cancel are offered only for numbers that FileErrorOffersRetry accepts; every
        // other number gets OK alone, so the result can be Retry only where a retry is offered.
        const int buttons =
            FileErrorOffersRetry(number) ? platform::vbRetryCancel : platform::vbOKOnly;
        return platform::MsgBox(prompt, buttons | platform::vbCritical, FileErrorTitle());
    }
    void FilesFailed(int number, int count, const QString& firstPath) override {
        const QString prompt = FilesFailedText(number, count, firstPath);
        platform::MsgBox(prompt, platform::vbOKOnly | platform::vbCritical, FileErrorTitle());
    }
    void ConfigNotSaved(const QString& file, int number) override {
        platform::MsgBox(ConfigNotSavedText(file, number),
                         platform::vbOKOnly | platform::vbCritical);
    }
    bool GoOnWithoutSaving(bool unreadable, const QString& file, int number) override {
        return platform::MsgBox(GoOnWithoutSavingText(unreadable, file, number),
                                platform::vbYesNo | platform::vbExclamation) == platform::vbYes;
    }
};

}  // namespace

void InstallMessageBoxPrompts() {
    // As a function-local static it lives until the program ends, so the pointer given to
    // SetPrompts never dangles; a second call registers the same object again.
    static MessageBoxPrompts prompts;
    SetPrompts(&prompts);
}

}  // namespace tb
