/*
 * Checks the wording of an approval notification and how long sending one may take. The text tests
 * build an event with a shared helper and compare whole strings, with the pull request's title cut
 * to 120 characters as a reader counts them. The last test sends calls over a private bus to a
 * server that stays silent, and measures when each one gives up.
 */
#include "ApprovalNotifier.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ApprovalPolicy.h"
#include "NotificationPresenter.h"
#include "PrivateBus.h"
#include "SettleTask.h"
#include "StuckNotificationServer.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// With no bypassed rules the event reads as an ordinary approval; a non-empty list switches it to
// the trusted wording.
ApprovalEvent event(std::vector<Bypass> bypassed = {}, std::string title = "Teach the widget to spin") {
    return ApprovalEvent{"alice",          "zorv-approver", PullRequestRef{"octo", "tools", 12},
                         std::move(title), "Ship it.",      std::move(bypassed)};
}

}  // namespace

TEST(ApprovalNotifier, TitleAndBodyOfAMembersOwnPullRequest) {
    EXPECT_EQ(ApprovalNotifier::title(event()), "Approved alice's PR octo/tools#12");
    EXPECT_EQ(ApprovalNotifier::body(event()),
              "\u201CTeach the widget to spin\u201D, approved as zorv-approver. Ship it.");
}

TEST(ApprovalNotifier, ATrustedApprovalNamesTheRulesPassed) {
    const ApprovalEvent trusted = event({Bypass::draft, Bypass::tooBig});
    EXPECT_EQ(ApprovalNotifier::title(trusted), "Trusted approval for alice: PR octo/tools#12");
    EXPECT_EQ(ApprovalNotifier::body(trusted), "\u201CTeach the widget to spin\u201D, approved as zorv-approver past " +
                                                   Bypass::describe({Bypass::draft, Bypass::tooBig}) + ". Ship it.");
    // The comparison above takes its wording from Bypass::describe on the expected side, so only
    // this literal would notice a change in that wording.
    EXPECT_NE(ApprovalNotifier::body(trusted).find(" past a draft and too big. "), std::string::npos);
}

TEST(ApprovalNotifier, LongTitlesAreCutByUserPerceivedCharacters) {
    const std::string quote = "\u201C";
    const std::string rest = "\u201D, approved as zorv-approver. Ship it.";
    struct Case {
        std::string title;
        std::string shown;
    };
    // An e with a combining acute accent is one character of three bytes; a family emoji is one
    // character of many code points.
    const std::string accented = "e\u0301";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string accents;
    for (int i = 0; i < 120; ++i) accents += accented;
    // The cut adds no ellipsis. In the third case 119 letters and the family make 120 characters,
    // so the emoji stays whole and "tail" goes; in the fourth, 121 accented letters lose just the
    // last, though 120 of them already take 360 bytes.
    const Case cases[] = {
        {std::string(300, 'x'), std::string(120, 'x')},
        {std::string(120, 'y'), std::string(120, 'y')},
        {std::string(119, 'z') + family + "tail", std::string(119, 'z') + family},
        {accents + accented, accents},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApprovalNotifier::body(event({}, c.title)), quote + c.shown + rest) << c.title.size();
    }
}

TEST(ApprovalNotifier, EmojiBesideDevanagariOrThaiCountOnceAndStayWhole) {
    const std::string quote = "\u201C";
    const std::string rest = "\u201D, approved as zorv-approver. Ship it.";
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string thumbs = "\U0001F44D";
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F466\u200D\U0001F466";
    // A flag is two code points that count as one character only as a pair, so a run of flags must
    // be split at even positions.
    const std::string flag = "\U0001F1ED\U0001F1FA";
    // A Devanagari syllable with its vowel sign, a Thai consonant with its vowel and tone mark: one
    // character each.
    for (const std::string& letters : {std::string("\u0915\u093F"), std::string("\u0E17\u0E35\u0E48")}) {
        for (const std::string& emoji : {thumbs, family, flag}) {
            SCOPED_TRACE(letters + " " + emoji);
            // The letters take one of the 120 places, which leaves 119 for emoji.
            EXPECT_EQ(ApprovalNotifier::body(event({}, letters + repeat(emoji, 200))),
                      quote + letters + repeat(emoji, 119) + rest);
            // Here the letters sit between emoji: 60 + 1 + 59 = 120.
            EXPECT_EQ(ApprovalNotifier::body(event({}, repeat(emoji, 60) + letters + repeat(emoji, 100))),
                      quote + repeat(emoji, 60) + letters + repeat(emoji, 59) + rest);
        }
    }
}

// A server that never answers costs each call the bounded wait, not D-Bus's default of 25 seconds:
// the submission that awaits the notification answers its member soon after.
TEST(ApprovalNotifier, AStuckNotificationServerHoldsACallForTheBoundedWaitOnly) {
    // The time limits at the end of this test are chosen around this value and must move with it.
    EXPECT_EQ(NotificationPresenter::serverTimeout, 2s);
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    StuckNotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect(QStringLiteral("stuck-server"))));
    const QDBusConnection client = bus.connect(QStringLiteral("notifier"));
    ASSERT_TRUE(client.isConnected());

    const auto timed = [](QCoro::Task<void> call) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(settle(std::move(call)).value.has_value());
        return std::chrono::milliseconds(timer.elapsed());
    };
    // The temporary notifier lives until the end of this statement, and timed settles the task
    // before that, so the call cannot outlast its object.
    const std::chrono::milliseconds notify = timed(ApprovalNotifier(true, client).approved(event()));
    const std::chrono::milliseconds information = timed(NotificationPresenter::requestAuthorizationOn(client));

    // Both calls reached the server and were given up on at the bound.
    EXPECT_EQ(server.calls, (QStringList{QStringLiteral("Notify"), QStringLiteral("GetServerInformation")}));
    for (const std::chrono::milliseconds took : {notify, information}) {
        // The lower limit shows that the call did wait, with 100 ms of slack for timing; the upper
        // one leaves room for a slow machine yet stays far below 25 seconds.
        EXPECT_GE(took, 1900ms);
        EXPECT_LT(took, 6s);
    }
}
