#pragma once

#include <QString>
#include <initializer_list>

#include "core/MessageIds.h"
#include "core/Resources.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

// The message boxes of the entry operations: prompts put together from string-table texts and
// literal parts.
namespace tb::entries {

// One part of a prompt: a string-table text, or a literal (a path, a name). Both convert
// implicitly, so that a prompt is written as a list of names and texts.
struct PromptPart {
    PromptPart(MessageId id) : id(id) {}  // NOLINT(google-explicit-constructor): see above
    PromptPart(const QString& text)       // NOLINT(google-explicit-constructor): see above
        : text(text) {}
    MessageId id{};  // none for a literal
    QString text;
};

// Shows a box with the parts joined without separators. A text missing from the table skips
// the box (the operation goes on as if it had been answered); the answer is then OK.
inline int Say(std::initializer_list<PromptPart> parts, int style) {
    QString prompt;
    try {
        for (const PromptPart& p : parts) {
            prompt += p.id != MessageId{} ? LoadResString(p.id) : p.text;
        }
    } catch (const platform::RuntimeError& e) {
        if (e.number() != platform::errResourceNotFound) {
            throw;
        }
        return platform::vbOK;
    }
    return platform::MsgBox(prompt, style);
}

inline const QString kCrLf = QStringLiteral("\r\n");

}  // namespace tb::entries
