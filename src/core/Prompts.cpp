/*
 * Holds the process-wide Prompts object that CurrentPrompts returns. It starts at a built-in
 * fallback that prints each prompt's text to standard error and gives the answer that changes
 * nothing. SetPrompts swaps the pointer, and a null argument restores the fallback, so
 * CurrentPrompts always dereferences a live object.
 */
#include "core/Prompts.h"

#include <cstdio>

#include "core/ConfigSave.h"
#include "core/PublicUse.h"
#include "platform/MsgBoxCodes.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

void Tell(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Without windows nobody can answer: every question takes the answer that changes nothing.
class StandardErrorPrompts final : public Prompts {
  public:
    int FileError(int number) override {
        Tell(Words([&] { return FileErrorText(number); }, number));
        // An error whose box would offer Retry and Cancel answers Cancel, and any other answers
        // OK, matching the buttons that box would have shown.
        return FileErrorOffersRetry(number) ? platform::vbCancel : platform::vbOK;
    }
    void FilesFailed(int number, int count, const QString& firstPath) override {
        Tell(Words([&] { return FilesFailedText(number, count, firstPath); }, number));
    }
    void ConfigNotSaved(const QString& file, int number) override {
        Tell(Words([&] { return ConfigNotSavedText(file, number); }, number));
    }
    bool GoOnWithoutSaving(bool unreadable, const QString& file, int number) override {
        Tell(Words([&] { return GoOnWithoutSavingText(unreadable, file, number); }, number));
        // With nobody to ask, the answer is false, which ends the program instead of running on
        // without saving.
        return false;
    }

  private:
    // The text, or the bare number when the string table is missing.
    template <typename F>
    static QString Words(F&& text, int number) {
        try {
            return text();
        } catch (const platform::RuntimeError&) {
            // A RuntimeError from building the text falls back to the bare number: error 53 with
            // its text missing prints "error 53".
            return QStringLiteral("error %1").arg(number);
        }
    }
};

StandardErrorPrompts gStandardError;
Prompts* gPrompts = &gStandardError;

}  // namespace

void SetPrompts(Prompts* prompts) {
    // Null never stays installed, so the dereference in CurrentPrompts cannot meet a null pointer.
    gPrompts = prompts != nullptr ? prompts : &gStandardError;
}

Prompts& CurrentPrompts() {
    return *gPrompts;
}

}  // namespace tb
