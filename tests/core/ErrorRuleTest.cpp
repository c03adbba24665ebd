#include <QFile>
#include <QSet>
#include <new>
#include <stdexcept>

#include "core/MessageIds.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"
#include "support/TestEnv.h"

using namespace tb;

namespace {

// A step that fails with `number` the first `failures` times it runs, then answers 7.
struct FailingStep {
    int number;
    int failures;
    int runs = 0;
    int operator()() {
        if (runs++ < failures) {
            throw platform::RuntimeError(number);
        }
        return 7;
    }
};

}  // namespace

TEST_F(TbTest, StepPolicySkipsRetriesAndGivesUp) {
    constexpr StepPolicy kSkip326{{platform::errResourceNotFound}, 1};
    constexpr StepPolicy kNoBox{{}, 0, false};
    enum Outcome { Ran, Skipped, GaveUp };
    const struct {
        const char* what;
        StepPolicy policy;
        int number, failures;
        std::vector<int> answers;  // the file-error box's answers, in turn
        Outcome outcome;
        int runs, boxes;
    } cases[] = {
        {"no error", kSkip326, 71, 0, {}, Ran, 1, 0},
        {"passed error skips", kSkip326, 326, 5, {}, Skipped, 1, 0},
        {"retry runs again", kSkip326, 71, 2, {platform::vbRetry, platform::vbRetry}, Ran, 3, 2},
        {"cancel gives up", kSkip326, 71, 5, {platform::vbRetry, platform::vbCancel}, GaveUp, 2, 2},
        {"OK-only box gives up", kSkip326, 53, 1, {}, GaveUp, 1, 1},
        {"unlisted error is no skip", StepPolicy{}, 326, 1, {}, GaveUp, 1, 1},
        {"no box gives up at once", kNoBox, 71, 1, {}, GaveUp, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MsgBoxScript::ClearShown();
        for (int a : c.answers) {
            platform::MsgBoxScript::Answer(a);
        }
        FailingStep step{c.number, c.failures};
        bool gaveUp = false;
        const int result = Attempt(
            c.policy, [&] { return step(); }, &gaveUp);
        EXPECT_EQ(gaveUp, c.outcome == GaveUp);
        EXPECT_EQ(result, c.outcome == Ran ? 7 : 0);
        EXPECT_EQ(step.runs, c.runs);
        const auto& shown = platform::MsgBoxScript::Shown();
        ASSERT_EQ(int(shown.size()), c.boxes);
        for (const auto& box : shown) {
            EXPECT_EQ(box.title, LoadResString(MsgFileErrorTitle));
        }

        // The same step without `gaveUp` throws GiveUp; Proceed answers whether to go on.
        platform::MsgBoxScript::ClearShown();
        for (int a : c.answers) {
            platform::MsgBoxScript::Answer(a);
        }
        FailingStep again{c.number, c.failures};
        if (c.outcome == GaveUp) {
            EXPECT_THROW(Attempt(c.policy, [&] { return again(); }), GiveUp);
        } else {
            EXPECT_EQ(Attempt(c.policy, [&] { return again(); }), c.outcome == Ran ? 7 : 0);
        }
        for (int a : c.answers) {
            platform::MsgBoxScript::Answer(a);
        }
        FailingStep third{c.number, c.failures};
        EXPECT_EQ(Proceed(c.policy, [&] { third(); }), c.outcome != GaveUp);
    }
}

// Only the program's own run-time errors are file errors: anything else is a fault and goes on
// to the caller, without a file-error box and without being taken for a Cancel.
TEST_F(TbTest, ErrorRuleLeavesOtherExceptionsAlone) {
    platform::MsgBoxScript::ClearShown();
    int runs = 0;
    EXPECT_THROW(Attempt(StepPolicy{},
                         [&] {
                             ++runs;
                             throw std::bad_alloc();
                         }),
                 std::bad_alloc);
    bool gaveUp = false;
    EXPECT_THROW(Attempt(
                     StepPolicy{}, [] { throw std::logic_error("fault"); }, &gaveUp),
                 std::logic_error);
    EXPECT_FALSE(gaveUp);
    EXPECT_THROW(Proceed(StepPolicy{}, [] { throw std::out_of_range("fault"); }),
                 std::out_of_range);
    EXPECT_THROW(Quiet([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_NO_THROW(Quiet([] { throw platform::RuntimeError(platform::errDiskFull); }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}

// Every message name stands for a text of the string table, and no two names share an id.
TEST_F(TbTest, MessageNamesMatchTheStringTable) {
    QSet<int> ids;
    QSet<QString> names;
    for (const NamedMessage& m : kNamedMessages) {
        const QString name = QString::fromLatin1(m.name.data(), qsizetype(m.name.size()));
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(u"Msg"));
        EXPECT_FALSE(ids.contains(m.id)) << "id named twice: " << int(m.id);
        EXPECT_FALSE(names.contains(name));
        ids.insert(m.id);
        names.insert(name);
        EXPECT_NO_THROW(LoadResString(tb::MessageId(m.id)));
    }
    // The ids themselves are those the table has always had.
    EXPECT_EQ(LoadResString(MsgCopySuffix), QString::fromUtf16(u"-複製"));
    EXPECT_EQ(LoadResString(MsgDiskNotReady), QString::fromUtf16(u"磁碟尚未就緒"));
    EXPECT_EQ(int(MsgFileErrorTitle), 396);
}
