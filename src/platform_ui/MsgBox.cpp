/*
 * Shows message boxes whose style number picks the buttons (its low three bits), the icon (bits
 * 0x70) and the default button. While a script is active no box appears: each call is recorded,
 * its answer taken from the front of a queue or, with the queue empty, the answer that changes
 * nothing. Begin and End both reset the script.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "platform_ui/Ui.h"

namespace platform {

namespace {

// The title used whenever a caller passes an empty one.
QString& TitleStore() {
    static QString title = QStringLiteral("Tobrevin");
    return title;
}

// Answers are taken front first, one per box; watch sees each box before its answer is chosen.
struct Script {
    bool active = false;
    std::deque<int> answers;
    std::vector<ShownBox> shown;
    std::function<void(const ShownBox&)> watch;
};
Script& ScriptStore() {
    static Script s;
    return s;
}

// The buttons of a style, in the order the box shows them.
std::vector<int> ButtonsOf(int style) {
    switch (style & 7) {
        case vbOKCancel:
            return {vbOK, vbCancel};
        case vbAbortRetryIgnore:
            return {vbAbort, vbRetry, vbIgnore};
        case vbYesNoCancel:
            return {vbYes, vbNo, vbCancel};
        case vbYesNo:
            return {vbYes, vbNo};
        case vbRetryCancel:
            return {vbRetry, vbCancel};
        default:
            return {vbOK};
    }
}

// The answer that changes nothing: Cancel, else No, else Abort, else OK.
int SafeAnswer(int style) {
    // Yes/No gives No; Abort/Retry/Ignore gives Abort; Yes/No/Cancel gives Cancel.
    const std::vector<int> buttons = ButtonsOf(style);
    for (int safe : {vbCancel, vbNo, vbAbort}) {
        if (std::find(buttons.begin(), buttons.end(), safe) != buttons.end()) {
            return safe;
        }
    }
    return vbOK;
}

QMessageBox::StandardButton StandardOf(int answer) {
    switch (answer) {
        case vbCancel:
            return QMessageBox::Cancel;
        case vbAbort:
            return QMessageBox::Abort;
        case vbRetry:
            return QMessageBox::Retry;
        case vbIgnore:
            return QMessageBox::Ignore;
        case vbYes:
            return QMessageBox::Yes;
        case vbNo:
            return QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

// The captions replace Qt's own; "&" marks the keyboard letter.
QString CaptionOf(int answer) {
    switch (answer) {
        case vbCancel:
            return QStringLiteral("取消");
        case vbAbort:
            return QStringLiteral("中止(&A)");
        case vbRetry:
            return QStringLiteral("重試(&R)");
        case vbIgnore:
            return QStringLiteral("略過(&I)");
        case vbYes:
            return QStringLiteral("是(&Y)");
        case vbNo:
            return QStringLiteral("否(&N)");
        default:
            return QStringLiteral("確定");
    }
}

QMessageBox::Icon IconOf(int style) {
    switch (style & 0x70) {
        case vbCritical:
            return QMessageBox::Critical;
        case vbQuestion:
            return QMessageBox::Question;
        case vbExclamation:
            return QMessageBox::Warning;
        case vbInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Each added button is paired with its answer so the clicked one maps back to a number. The third
// default bit is tested before the second; a default index past the buttons (the third on a Yes/No
// box) sets no default. A close that matches none of the buttons answers like SafeAnswer.
int ShowRealBox(const QString& prompt, int style, const QString& title) {
    QMessageBox box(IconOf(style), title, prompt, QMessageBox::NoButton,
                    QApplication::activeWindow());
    const std::vector<int> buttons = ButtonsOf(style);
    std::vector<std::pair<QAbstractButton*, int>> made;
    for (int answer : buttons) {
        QPushButton* b = box.addButton(StandardOf(answer));
        b->setText(CaptionOf(answer));
        made.emplace_back(b, answer);
    }
    const size_t defaultIndex = (style & vbDefaultButton3) ? 2 : (style & vbDefaultButton2) ? 1 : 0;
    if (defaultIndex < made.size()) {
        box.setDefaultButton(static_cast<QPushButton*>(made[defaultIndex].first));
    }
    box.exec();
    for (const auto& [button, answer] : made) {
        if (box.clickedButton() == button) {
            return answer;
        }
    }
    return SafeAnswer(style);
}

}  // namespace

void SetAppTitle(const QString& title) {
    TitleStore() = title;
}
QString AppTitle() {
    return TitleStore();
}

// The watch sees answer 0 because the answer is only chosen afterwards; the record in shown
// carries the real one.
int MsgBox(const QString& prompt, int style, const QString& title) {
    HandlerScope scope;
    const QString shownTitle = title.isEmpty() ? AppTitle() : title;
    Script& s = ScriptStore();
    if (s.active) {
        if (s.watch) {
            s.watch({prompt, style, shownTitle, 0});
        }
        int answer = SafeAnswer(style);
        if (!s.answers.empty()) {
            answer = s.answers.front();
            s.answers.pop_front();
        }
        s.shown.push_back({prompt, style, shownTitle, answer});
        return answer;
    }
    return ShowRealBox(prompt, style, shownTitle);
}

// Clears answers left from an earlier script, so no stale answer reaches a new one.
void MsgBoxScript::Begin() {
    Script& s = ScriptStore();
    s.active = true;
    s.answers.clear();
    s.shown.clear();
    s.watch = nullptr;
}

void MsgBoxScript::End() {
    Script& s = ScriptStore();
    s.active = false;
    s.answers.clear();
    s.shown.clear();
    s.watch = nullptr;
}

bool MsgBoxScript::Active() {
    return ScriptStore().active;
}
void MsgBoxScript::Answer(int answer) {
    ScriptStore().answers.push_back(answer);
}
const std::vector<ShownBox>& MsgBoxScript::Shown() {
    return ScriptStore().shown;
}
void MsgBoxScript::Watch(std::function<void(const ShownBox&)> watch) {
    ScriptStore().watch = std::move(watch);
}
// Keeps queued answers and the watch.
void MsgBoxScript::ClearShown() {
    ScriptStore().shown.clear();
}

}  // namespace platform
