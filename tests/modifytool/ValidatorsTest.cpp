/*
 * Tests of the modify tool's input checks: the extension validators ValidTypeFm and ValidTypeTo,
 * the normalising ValidAllType, the key filter ValidChar, and how the text boxes use them while
 * typing and when they lose focus. Each validator case sets mintOperation directly, calls the
 * check, and compares its result, mintErrorPos and the single critical box shown on refusal.
 * TypingTest makes the window active first, so key clicks and focus changes reach the boxes as
 * real input would.
 */
#include <QTest>

#include "modifytool/ModifyFixture.h"

using ValidatorsTest = ModifyTest;

namespace {

// What one check answers: accepted, or refused with a text and the position to select.
struct Answer {
    bool ok;
    int text;  // 0 when accepted
    // Value mintErrorPos should hold after the check: the index of the fault, or 1 after an
    // accepted check.
    int pos;
};
// An accepted check leaves mintErrorPos at 1, so kOk expects that value.
constexpr Answer kOk{true, 0, 1};

}  // namespace

TEST_F(ValidatorsTest, ExtensionPatternsAreCheckedForEachBoxAndOperation) {
    const struct {
        const char* text;
        Answer from;      // ValidTypeFm
        Answer toOther;   // ValidTypeTo under operations 0 to 2
        // The two target columns differ only for ".*", refused as a target only under operation 3,
        // and for ".t*", accepted as a target only outside operation 3.
        Answer toChange;  // ValidTypeTo under operation 3
    } cases[] = {
        {"", kOk, kOk, kOk},
        {".", kOk, kOk, kOk},
        {".txt", kOk, kOk, kOk},
        {".t t", kOk, kOk, kOk},  // a blank inside an extension is a name character
        {".\u6587\u5b57", kOk, kOk, kOk},
        {".*", kOk, kOk, {false, 495, 1}},
        {".t*", {false, 495, 2}, kOk, {false, 495, 2}},
        {"txt", {false, 494, 0}, {false, 494, 0}, {false, 494, 0}},
        {"*.txt", {false, 494, 0}, {false, 494, 0}, {false, 494, 0}},
        {".a.b", {false, 495, 2}, {false, 495, 2}, {false, 495, 2}},
        {"..", {false, 495, 1}, {false, 495, 1}, {false, 495, 1}},
        // Characters no file name can hold, at the first one.
        {".t?t", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {".a\\b", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {".a/b", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {".a:b<", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {".\"x\"", {false, 496, 1}, {false, 496, 1}, {false, 496, 1}},
        {".a|b", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {".a>", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {".a\tb", {false, 496, 2}, {false, 496, 2}, {false, 496, 2}},
        {"x\\..", {false, 496, 1}, {false, 496, 1}, {false, 496, 1}},
    };
    // Each text is checked four ways: as the source under operations 0 and 3, with the same
    // expected answer, and as the target under 0 and under 3.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        struct Check {
            const char* what;
            int operation;
            bool to;
            Answer expected;
        } checks[] = {{"from", 0, false, c.from},
                      {"from, operation 3", 3, false, c.from},
                      {"to, operation 0", 0, true, c.toOther},
                      {"to, operation 3", 3, true, c.toChange}};
        for (const Check& k : checks) {
            SCOPED_TRACE(std::string(c.text) + " / " + k.what);
            // Setting mintOperation directly skips the radio-button handling, so only the
            // operation the check reads changes.
            Form().mintOperation = qint16(k.operation);
            ClearBoxes();
            const bool ok = k.to ? Form().ValidTypeTo(text) : Form().ValidTypeFm(text);
            EXPECT_EQ(ok, k.expected.ok);
            // The position is a zero-based index: ".t?t" gives 2 for '?', and "txt" gives 0 for
            // the missing dot; "x\.." gives 496 at 1, so a forbidden character wins over the
            // missing dot.
            EXPECT_EQ(Form().mintErrorPos, k.expected.pos);
            if (k.expected.ok) {
                EXPECT_TRUE(Boxes().empty());
            } else {
                ASSERT_EQ(Boxes().size(), 1u);
                EXPECT_EQ(Boxes()[0].prompt, Text(k.expected.text));
                // Every refusal is a critical OK-only box with the application title.
                EXPECT_EQ(Boxes()[0].style, platform::vbCritical | platform::vbOKOnly);
                EXPECT_EQ(Boxes()[0].title, platform::AppTitle());
            }
        }
    }
    // Text 494 is shown as the table holds it.
    EXPECT_EQ(Text(494), QString::fromUtf8("不正確的副檔名，第一個字元請用\"\".\"\"符號"));
}

TEST_F(ValidatorsTest, TheRunWorksWithALeadingDotAndNoBlanks) {
    // ValidAllType trims surrounding blanks and adds a dot when the text has none, so "" and "  "
    // both become "."; blanks inside stay.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."}, {"txt", ".txt"}, {".doc", ".doc"}, {"  ", "."}, {".*", ".*"}, {"t t", ".t t"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(frmModify::ValidAllType(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

TEST_F(ValidatorsTest, KeyFilterTakesTheKeysOfNamesAndRefusesTheRest) {
    // The test's own list of accepted codes; every other code must be refused with text 496.
    auto accepted = [](int k) {
        return k == 3 || k == 8 || k == 13 || k == 22 || k == 24 || k == 27 || k == 33 ||
               (k >= 35 && k <= 42) || k == 45 || k == 46 || (k >= 48 && k <= 57) ||
               (k >= 64 && k <= 90) || k == 94 || k == 95 || (k >= 97 && k <= 123) || k == 125 ||
               k == 126;
    };
    // Codes up to 299 include values above 255, and none of those may pass.
    for (int k = 0; k < 300; ++k) {
        ClearBoxes();
        EXPECT_EQ(Form().ValidChar(k), accepted(k)) << k;
        if (accepted(k)) {
            EXPECT_TRUE(Boxes().empty()) << k;
        } else {
            ASSERT_EQ(Boxes().size(), 1u) << k;
            EXPECT_EQ(Boxes()[0].prompt, Text(496));
        }
    }
}

class TypingTest : public ModifyTest {
  protected:
    void SetUp() override {
        ModifyTest::SetUp();
        // Key clicks and focus-out checks need this window active, so the fixture waits until it
        // is.
        Form().activateWindow();
        QApplication::setActiveWindow(&Form());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
    void Focus(QWidget* w) {
        // The ASSERT ends only this helper when focus does not arrive; the calling test carries
        // on.
        w->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
};

TEST_F(TypingTest, RefusedKeysAreDroppedWithTheCaretAtTheEnd) {
    QLineEdit* box = Form().txtReadOnlyType;
    Focus(box);
    box->setCursorPosition(0);
    // Each refused key leaves ".*" as it was and puts the caret at the end, although it started at
    // 0.
    for (char key : {' ', '+', ',', ';', '[', '|', '"'}) {
        ClearBoxes();
        box->setCursorPosition(0);
        QTest::keyClick(box, key);
        EXPECT_EQ(Prompts(), QStringList{Text(496)}) << key;
        EXPECT_EQ(box->text(), ".*") << key;
        EXPECT_EQ(box->cursorPosition(), 2) << key;
        EXPECT_EQ(QApplication::focusWidget(), box);
    }
    // Ctrl+A is no key of the filter; the name keys type as usual.
    ClearBoxes();
    // Ctrl+A is refused with text 496, not taken as select-all.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Prompts(), QStringList{Text(496)});
    ClearBoxes();
    box->clear();
    // The dot, letters, underscore, hyphen, digits and tilde all pass the filter.
    QTest::keyClicks(box, ".a_b-1~");
    EXPECT_EQ(box->text(), ".a_b-1~");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TypingTest, EscResetsTheBoxAndEnterMovesOn) {
    Choose(3);
    Focus(Form().txtNowType);
    Form().txtNowType->clear();
    QTest::keyClicks(Form().txtNowType, ".doc");
    // Escape puts ".txt" back in the box, shows no box and leaves the window open.
    QTest::keyClick(Form().txtNowType, Qt::Key_Escape);
    EXPECT_EQ(Form().txtNowType->text(), ".txt");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Form().isVisible());

    // Return moves the focus on, from the current type to the new type and then to the browse
    // button.
    QTest::keyClick(Form().txtNowType, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Form().txtNewType);
    QTest::keyClick(Form().txtNewType, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Form().cmdBrowse);

    Choose(0);
    Focus(Form().txtReadOnlyType);
    Form().txtReadOnlyType->setText(".abc");
    QTest::keyClick(Form().txtReadOnlyType, Qt::Key_Escape);
    EXPECT_EQ(Form().txtReadOnlyType->text(), ".*");
    // Key_Enter behaves like Return.
    QTest::keyClick(Form().txtReadOnlyType, Qt::Key_Enter);
    EXPECT_EQ(QApplication::focusWidget(), Form().cmdBrowse);
}

TEST_F(TypingTest, TheChangeBoxesTakeTwelveCharacters) {
    Choose(3);
    for (QLineEdit* box : {Form().txtNowType, Form().txtNewType}) {
        Focus(box);
        box->clear();
        // Thirteen characters are typed, and each change box keeps twelve; txtReadOnlyType keeps
        // all seventeen below.
        QTest::keyClicks(box, ".abcdefghijkl");
        EXPECT_EQ(box->text(), ".abcdefghijk");
    }
    Choose(0);
    Focus(Form().txtReadOnlyType);
    Form().txtReadOnlyType->clear();
    QTest::keyClicks(Form().txtReadOnlyType, ".abcdefghijklmnop");
    EXPECT_EQ(Form().txtReadOnlyType->text(), ".abcdefghijklmnop");
}

TEST_F(TypingTest, LeavingARefusedBoxSelectsTheFaultAndTakesTheFocusBack) {
    const struct {
        int operation;
        // A member pointer lets each case pick its box on the current form.
        QLineEdit* frmModify::*box;
        const char* text;
        int message;  // 0: accepted
        int selected;
    } cases[] = {
        {0, &frmModify::txtReadOnlyType, ".a.b", 495, 2},
        {0, &frmModify::txtReadOnlyType, "txt", 494, 0},
        {0, &frmModify::txtReadOnlyType, ".t*", 495, 2},
        {0, &frmModify::txtReadOnlyType, "  .a?", 496, 4},  // counted after the blanks
        {0, &frmModify::txtReadOnlyType, ".*", 0, 0},
        {0, &frmModify::txtReadOnlyType, "", 0, 0},
        {0, &frmModify::txtReadOnlyType, ".t t", 0, 0},
        {3, &frmModify::txtNewType, ".*", 495, 1},
        {3, &frmModify::txtNowType, ".*", 0, 0},
        {3, &frmModify::txtNowType, "doc", 494, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Choose(c.operation);
        QLineEdit* box = Form().*c.box;
        Focus(box);
        box->setText(QString::fromUtf8(c.text));
        ClearBoxes();
        // Moving the focus to the exit button makes the box check its text as it loses focus.
        Form().cmdExit[0]->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Two passes let the check run and the focus return to the refused box.
        QApplication::processEvents();
        if (c.message == 0) {
            EXPECT_TRUE(Boxes().empty());
            EXPECT_EQ(QApplication::focusWidget(), Form().cmdExit[0]);
            continue;
        }
        EXPECT_EQ(Prompts(), QStringList{Text(c.message)});
        EXPECT_EQ(QApplication::focusWidget(), box);
        EXPECT_EQ(box->selectionStart(), c.selected);
        // Exactly one character is selected, at the fault position.
        EXPECT_EQ(box->selectedText().size(), 1);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text));  // nothing changed in the box
        // ".txt" passes every check, so this box does not refuse when the next case moves the
        // focus.
        box->setText(QStringLiteral(".txt"));
    }

    // Two refused boxes never hand the focus back and forth.
    Choose(3);
    Focus(Form().txtNowType);
    // Both texts lack the dot, so each would be refused with text 494.
    Form().txtNowType->setText("a");
    Form().txtNewType->setText("b");
    ClearBoxes();
    Form().txtNewType->setFocus(Qt::TabFocusReason);
    // Five passes give a back-and-forth of focus time to show up as a second prompt; only
    // txtNowType's prompt may appear, with the focus back on it.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(Prompts(), QStringList{Text(494)});
    EXPECT_EQ(QApplication::focusWidget(), Form().txtNowType);
}
