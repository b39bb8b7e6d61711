/*
 * Drives the popover against a FakeViewModel and checks what its widgets show while the API
 * starts, runs or fails, while an invite is sent, and as the panel grows, refreshes and hides. A
 * test writes the fake's fields, then opens the view or, if it is already open, calls
 * model.publish() so that the view follows. While model.gate is holding, asynchronous work stays
 * pending, which lets a test look at the middle of a send before release() ends it. The fake
 * records what the view asked for (quits, installs, checks, invitesAsked), and the tests read
 * those records back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "AppShell.h"
#include "FakeViewModel.h"
#include "PopoverView.h"
#include "RefreshLoop.h"
#include "SettingsRouter.h"
#include "UITestSupport.h"

using namespace zorv;
using namespace zorv::fake;
using namespace std::chrono;

namespace {

// Members are destroyed in reverse order, so the view goes before the model it was built on. Keep
// view declared after model.
class Popover : public ::testing::Test {
protected:
    FakeViewModel model;
    std::unique_ptr<PopoverView> view;

    // Fields set on the model before this call are what the view first shows. The short 20 ms lets
    // the refresh tests see several refreshes within their one second limit.
    void open() {
        view = std::make_unique<PopoverView>(model, milliseconds(20));
        view->show();
        settle();
    }
    // Writes the fields without publishing: with the view already open, the test must call
    // model.publish() itself. An admin port of 0 means that the admin API is off, as PortsRow
    // shows.
    void running(std::uint16_t admin = 8788) {
        model.phaseValue = Startup::Phase::running(8787, admin);
        model.configValue.publicURL = "https://zorv.example.com";
    }
    // Returns the texts in the order of the view's rows, leaving out hidden rows.
    // isVisibleTo(view) asks whether a row would show once the view does, so the result doesn't
    // depend on the window itself being on screen.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (auto* row : view->serviceMessageRows())
            if (row->isVisibleTo(view.get())) texts.push_back(row->row().text);
        return texts;
    }
};

}  // namespace

TEST_F(Popover, StartingShowsSpinnerAndWaitingLineWithoutPortsOrWorkspace) {
    model.phaseValue = Startup::Phase::starting(Startup::Step::state);
    open();
    EXPECT_EQ(view->statusText()->text(), "Starting\u2026");
    EXPECT_TRUE(shown(view->findChild<QWidget*>("spinner"), view.get()));
    EXPECT_FALSE(shown(view->portsRow(), view.get()));
    EXPECT_FALSE(shown(view->workspace(), view.get()));
    // The whole list is compared, so a second visible message would fail this as much as a wrong
    // one.
    EXPECT_EQ(messages(), std::vector<std::string>{"Waiting for state.json to be read\u2026"});
    EXPECT_TRUE(shown(view->subtitle(), view.get()));
    EXPECT_EQ(view->subtitle()->text(), "Zorvane");
}

TEST_F(Popover, StalledAndFailedPhases) {
    model.phaseValue = Startup::Phase::stalled(Startup::Step::listeners);
    open();
    EXPECT_EQ(view->statusText()->text(), "Still starting");
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Still starting after 20 seconds. Waiting for the API listeners to open their ports."});

    // A failure after running takes the workspace away; the footer and update row stay usable.
    running();
    // running() changed the fake behind an open view; without this call the view would still show
    // the stalled phase.
    model.publish();
    EXPECT_TRUE(shown(view->workspace(), view.get()));
    model.phaseValue = Startup::Phase::failed("The API stopped: boom. Relaunch ZORV.");
    // Without a feed the update row stays hidden (see UpdateRowDrivesTheUpdater), so the feed is
    // needed to show that the row outlives the failure.
    model.feed = true;
    model.publish();
    EXPECT_EQ(view->statusText()->text(), "API stopped");
    EXPECT_EQ(messages(), std::vector<std::string>{"The API stopped: boom. Relaunch ZORV."});
    EXPECT_FALSE(shown(view->portsRow(), view.get()));
    EXPECT_FALSE(shown(view->workspace(), view.get()));
    EXPECT_TRUE(view->settingsButton()->isEnabled());
    EXPECT_TRUE(shown(view->updateRowWidget(), view.get()));
    view->quitButton()->click();
    view->logButton()->click();
    // The clicks were made in the failed phase, so the counters prove that quitting and showing
    // the log don't need a running API.
    EXPECT_EQ(model.quits, 1);
    EXPECT_EQ(model.logReveals, 1);
}

TEST_F(Popover, GitHubRowsShowInEveryPhaseAndHideTheLogin) {
    model.gh = false;
    model.approverValue = ApproverStatus{ApproverStatus::SignedIn{"mona"}};
    // The first pass opens the view and the later ones publish to it, so a single view goes
    // through all three phases and has to update its rows rather than start with the right ones.
    for (const auto& phase : {Startup::Phase::starting(Startup::Step::adminToken), Startup::Phase::running(8787, 0),
                              Startup::Phase::failed("m")}) {
        model.phaseValue = phase;
        if (!view)
            open();
        else
            model.publish();
        const auto shownMessages = messages();
        // The starting and failed phases bring a sentence of their own, so the GitHub one is
        // looked for at the end of the list and not as its only entry.
        EXPECT_EQ(shownMessages.back(), "The GitHub CLI (gh) was not found. Install it with sudo apt install gh.");
        // The approver is set throughout, so it is the missing gh that hides the login here.
        EXPECT_FALSE(shown(view->approvesAs(), view.get()));
    }
    model.gh = true;
    model.phaseValue = Startup::Phase::running(8787, 0);
    model.publish();
    EXPECT_TRUE(shown(view->approvesAs(), view.get()));
    EXPECT_EQ(view->approvesAs()->text(), "Approves as <b>@mona</b>");
    EXPECT_EQ(view->approvesAs()->toolTip(), "Approvals use @mona, this computer\u2019s GitHub CLI login.");

    // An empty optional differs from a known problem: no message appears, and the subtitle takes
    // the place of the approver line.
    model.approverValue.reset();  // not asked yet
    model.publish();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(shown(view->subtitle(), view.get()));
}

TEST_F(Popover, PortsRow) {
    // Port 0 gives the "off" text and the struck-out lock; the later publish with 8788 has to
    // replace both in the open view.
    running(0);
    open();
    EXPECT_EQ(view->apiPort()->text(), "API 127.0.0.1:8787");
    EXPECT_EQ(view->adminPort()->text(), "Admin API off");
    EXPECT_EQ(view->adminSymbol()->symbol(), "lock.slash");
    EXPECT_EQ(view->adminPort()->toolTip(), "");
    model.phaseValue = Startup::Phase::running(8787, 8788);
    model.publish();
    EXPECT_EQ(view->adminPort()->text(), "Admin :8788");
    EXPECT_EQ(view->adminSymbol()->symbol(), "lock.fill");
}

TEST_F(Popover, NoPeopleShowsOnlyTheOpenFormWithoutCloseButton) {
    running();
    open();
    ASSERT_NE(view->inviteForm(), nullptr);
    EXPECT_TRUE(shown(view->inviteForm(), view.get()));
    // With nobody in the list there is nothing to go back to, so the form has no close button.
    // Sending is the exception, see CloseDuringSendingShowsProgressUntilTheInviteEnds.
    EXPECT_FALSE(shown(view->inviteForm()->closeButton(), view.get()));
    EXPECT_FALSE(shown(view->peopleSection(), view.get()));
    EXPECT_FALSE(shown(view->activitySection(), view.get()));
    // composing() stands for the owner's choice to write an invite, not for the form being
    // visible: the form is on screen here and the flag is still false.
    EXPECT_FALSE(view->composing());
    // Focusing a field opens the form by the owner's choice.
    view->activateWindow();
    view->inviteForm()->loginField()->setFocus();
    settle();
    EXPECT_TRUE(view->composing());
}

TEST_F(Popover, PeopleSectionCountsListsAndDivides) {
    running();
    model.memberList = {member("m1", "octocat", "mona@example.com"), member("m2", "hubot", "hubot@example.org"),
                        member("gone", "ghost", "ghost@example.org")};
    // Times are relative to the model's clock, not the system's. This member was revoked an hour
    // ago and the invite "old" ran out an hour ago, so neither gets a row.
    model.memberList[2].revokedAt = model.clock - hours(1);
    model.inviteList = {invite("i1", std::nullopt, "ada@example.com", model.clock + hours(5)),
                        invite("old", std::nullopt, "old@example.com", model.clock - hours(1))};
    open();
    EXPECT_EQ(view->inviteForm(), nullptr);
    EXPECT_TRUE(shown(view->peopleSection(), view.get()));
    // The count takes in both kinds of row: two current members plus one pending invite make 3.
    EXPECT_EQ(view->peopleCount()->text(), "3");
    EXPECT_EQ(view->peopleList()->memberRows().size(), 2u);
    EXPECT_EQ(view->peopleList()->pendingRows().size(), 1u);
    // One flag for each row, members first: the top row has no line above it and the two below it
    // do.
    EXPECT_EQ(view->peopleList()->dividers(), (std::vector<bool>{false, true, true}));

    model.memberList.clear();
    model.publish();
    // The pending invite had a divider while members stood above it. Now it is the first row, so
    // its flag has to go back to false.
    EXPECT_EQ(view->peopleList()->dividers(), (std::vector<bool>{false}));
}

TEST_F(Popover, InviteButtonOpensFormAndCancelClosesIt) {
    running();
    model.memberList = {member("m1", "octocat", "mona@example.com")};
    open();
    ASSERT_TRUE(shown(view->inviteButton(), view.get()));
    EXPECT_EQ(view->inviteButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    // The hasFocus() check below needs an active window.
    view->activateWindow();
    view->inviteButton()->click();
    settle();
    ASSERT_NE(view->inviteForm(), nullptr);
    EXPECT_TRUE(view->composing());
    EXPECT_FALSE(shown(view->inviteButton(), view.get()));
    // The focus goes to the email field without a further click, so the owner can type at once.
    EXPECT_TRUE(view->inviteForm()->emailField()->hasFocus());
    ASSERT_TRUE(shown(view->inviteForm()->closeButton(), view.get()));
    EXPECT_EQ(view->inviteForm()->closeButton()->text(), "Cancel");
    view->inviteForm()->emailField()->setText("typed@example.com");
    view->inviteForm()->closeButton()->click();
    settle();
    // Cancel removes the form instead of hiding it, so the typed address goes with it. The check
    // after reopening relies on that.
    EXPECT_EQ(view->inviteForm(), nullptr);
    EXPECT_FALSE(view->composing());
    // Back on screen, the form starts empty.
    view->inviteButton()->click();
    settle();
    EXPECT_EQ(view->inviteForm()->emailField()->text(), "");
}

TEST_F(Popover, SendingKeepsFormDisabledThenSuccessHidesIt) {
    running();
    model.memberList = {member("m1", "octocat", "mona@example.com")};
    // Set before the click, so the send stops halfway and the disabled form can be examined for as
    // long as the test needs.
    model.gate.holding = true;
    open();
    view->inviteButton()->click();
    // This pointer is good only while the form exists. After the successful send inviteForm() is
    // null, so nothing below that point uses it.
    auto* form = view->inviteForm();
    form->emailField()->setText("ada@example.com");
    form->loginField()->setText("ada-l");
    form->trustedBox()->setChecked(true);
    form->inviteButton()->click();
    settle();
    EXPECT_TRUE(view->sendingInvite());
    EXPECT_EQ(form->inviteButton()->text(), "Creating\u2026");
    EXPECT_FALSE(form->inviteButton()->isEnabled());
    EXPECT_FALSE(form->fieldBox()->isEnabled());
    EXPECT_FALSE(form->trustedBox()->isEnabled());
    // The title changes from "Cancel" to "Close" because leaving the form no longer stops the
    // invite, which is already under way.
    EXPECT_EQ(form->closeButton()->text(), "Close");
    EXPECT_FALSE(shown(view->inviteButton(), view.get()));

    model.gate.release();
    ASSERT_TRUE(waitUntil([&] { return !view->sendingInvite(); }, 1s));
    EXPECT_EQ(model.invitesAsked,
              (std::vector<std::tuple<std::string, std::string, bool>>{{"ada@example.com", "ada-l", true}}));
    EXPECT_FALSE(view->composing());
    EXPECT_EQ(view->inviteForm(), nullptr);
    // The member from the start plus the new pending invite.
    EXPECT_EQ(view->peopleCount()->text(), "2");
    EXPECT_TRUE(shown(view->noticeRow(), view.get()));
}

TEST_F(Popover, FailedInviteKeepsTheFormOpenWithTheValues) {
    running();
    // Makes the fake refuse the invite. The gate isn't held here, so the answer comes without a
    // release().
    model.inviteResult = false;
    open();
    auto* form = view->inviteForm();
    form->emailField()->setText("ada@example.com");
    form->loginField()->setText("ada-l");
    form->loginField()->setFocus();
    // Return in the login field sends just as the button does.
    QTest::keyClick(form->loginField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view->sendingInvite(); }, 1s));
    EXPECT_EQ(model.invitesAsked.size(), 1u);
    EXPECT_TRUE(view->composing());
    // The same object, not merely a form: a rebuilt one would have lost the typed values.
    ASSERT_EQ(view->inviteForm(), form);
    EXPECT_EQ(form->emailField()->text(), "ada@example.com");
    EXPECT_EQ(view->noticeText()->text(), "The invite could not be saved.");
}

TEST_F(Popover, CloseDuringSendingShowsProgressUntilTheInviteEnds) {
    running();
    model.gate.holding = true;
    open();
    auto* form = view->inviteForm();
    form->emailField()->setText("ada@example.com");
    form->loginField()->setText("ada-l");
    form->send();
    settle();
    ASSERT_TRUE(shown(form->closeButton(), view.get()));  // shown while sending even with no people
    form->closeButton()->click();
    settle();
    // Closing takes the form away at once although the invite is still pending, and the progress
    // row then stands in for it.
    EXPECT_EQ(view->inviteForm(), nullptr);
    EXPECT_TRUE(shown(view->progressRow(), view.get()));
    EXPECT_TRUE(showsText(view.get(), "Creating invitation\u2026"));
    model.gate.release();
    ASSERT_TRUE(waitUntil([&] { return !view->sendingInvite(); }, 1s));
    EXPECT_FALSE(shown(view->progressRow(), view.get()));
    // The new invite is there, so the form stays closed.
    EXPECT_EQ(view->inviteForm(), nullptr);
}

// A refused invite leaves the form open with the values, the focus in the field the refusal names and
// the labels in the colours of the enabled form.
TEST_F(Popover, RefusedInviteTakesTheFocusBackToTheFieldItNames) {
    running();
    model.inviteResult = false;
    open();
    view->activateWindow();
    // Both hasFocus() and the Active palette group depend on the window really being active, so
    // the test waits for that instead of trusting the request.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The expected colours come from the view's own palette, so the test holds under a light or a
    // dark theme.
    const QPalette palette = view->palette();
    const QColor primary = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    // The flag says whether the email field gets the focus afterwards. The last refusal names no
    // field, and then the email field is the one chosen.
    const std::vector<std::pair<std::string, bool>> cases{
        {"That is not a GitHub login (letters, digits and hyphens, up to 39).", false},
        {"That is not an email address ZORV will invite.", true},
        {"The invite could not be saved.", true},
    };
    for (const auto& [refusal, emailAfter] : cases) {
        SCOPED_TRACE(refusal);
        model.refusal = refusal;
        model.gate.holding = true;
        InviteForm* form = view->inviteForm();
        ASSERT_NE(form, nullptr);
        form->emailField()->setText("ada@example.com");
        form->loginField()->setText("ada-l");
        // Sends from the field that must not have the focus at the end. If it started in the
        // expected field, a focus that never moved would pass too.
        QLineEdit* from = emailAfter ? form->loginField() : form->emailField();
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Return);
        // Checked before events are processed: the key press itself has to set the flag, or a
        // second Return could send the invite again.
        ASSERT_TRUE(view->sendingInvite());
        settle();
        model.gate.release();
        ASSERT_TRUE(waitUntil([&] { return !view->sendingInvite(); }, 1s));
        settle();
        ASSERT_EQ(view->inviteForm(), form);
        EXPECT_TRUE(view->composing());
        EXPECT_EQ(form->emailField()->text(), "ada@example.com");
        EXPECT_TRUE((emailAfter ? form->emailField() : form->loginField())->hasFocus());
        EXPECT_EQ(form->emailLabel()->palette().color(QPalette::Active, QPalette::WindowText),
                  emailAfter ? accent : primary);
        EXPECT_EQ(form->loginLabel()->palette().color(QPalette::Active, QPalette::WindowText),
                  emailAfter ? primary : accent);
        // A symbol is a pixmap, which a palette change doesn't recolour. It has to be drawn again
        // for the new state, so it is checked apart from its label.
        EXPECT_EQ(ink(form->emailSymbol()->pixmap()), emailAfter ? accent : primary);
        EXPECT_EQ(ink(form->loginSymbol()->pixmap()), emailAfter ? primary : accent);
    }
}

TEST_F(Popover, ServiceMessagesStandSixteenApart) {
    model.phaseValue = Startup::Phase::starting(Startup::Step::state);
    model.keychainValue = Startup::KeychainState::waiting();
    model.gh = false;
    open();
    const auto rows = view->serviceMessageRows();
    // One row each for the startup step, the waiting keychain and the missing gh.
    ASSERT_EQ(rows.size(), 3u);
    // QRect::bottom() is top + height - 1, hence the extra 1. A row at 0 with a height of 20 has
    // its bottom at 19, so the next must start at 36: 36 - 19 - 1 = 16.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->geometry().top() - rows[i - 1]->geometry().bottom() - 1, 16);
}

TEST_F(Popover, NumbersKeepTheBodyFontWithEvenDigits) {
    running();
    model.memberList = {member("m1", "octocat", "mona@example.com")};
    ActivityEntry entry;
    entry.kind = ActivityEntry::Kind::approved;
    entry.text = "Approved octo/cat#1";
    entry.date = model.clock;
    model.activityList = {entry};
    open();
    // QFontInfo gives the family that is really used after font matching, whereas QFont::family()
    // would give the one asked for.
    const QString body = QFontInfo(Symbols::bodyFont()).family();
    std::vector<QLabel*> numbers{view->apiPort(), view->adminPort(), view->peopleCount(),
                                 view->findChild<QLabel*>("activityTime")};
    for (QLabel* number : numbers) {
        // findChild() returns null when no label has that name. The activity entry above is there
        // so that the time label exists.
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(QFontInfo(number->font()).family(), body) << number->text().toStdString();
        EXPECT_TRUE(evenDigits(number->font()));
    }
}

// Frameless, the panel draws its own edge: 1 px in the window frame colour, the panel still 404 wide.
TEST(PopoverWindow, FramelessPanelHasAOnePixelEdge) {
    FakeViewModel model;
    // The second argument picks the kind of window: false is the frameless panel, true the
    // ordinary window built at the end of this test.
    PopoverWindow panel(model, false);
    panel.show();
    settle();
    EXPECT_EQ(panel.width(), PopoverView::panelWidth);
    const QImage image = panel.grab().toImage();
    const QColor frame = Widgets::windowFrameColor(panel.palette());
    // The size is taken from the image, not the widget, because on a scaled screen the grab has
    // more pixels than the widget has units.
    const int w = image.width(), h = image.height();
    // Two corners and the middle of the top, right and bottom edges, so each of the four sides is
    // touched. Comparing rgba() leaves out differences in how two QColor objects store the same
    // colour.
    for (QPoint edge : {QPoint(0, 0), QPoint(w / 2, 0), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1), QPoint(0, h - 1)})
        EXPECT_EQ(image.pixelColor(edge).rgba(), frame.rgba()) << edge.x() << "," << edge.y();

    // Taller content: the edge follows the panel's height.
    model.phaseValue = Startup::Phase::failed("The API stopped: boom. Relaunch ZORV.");
    // The failure sentence and the gh message together make the content taller than it was.
    model.gh = false;
    model.publish();
    settle();
    const QImage taller = panel.grab().toImage();
    // Without real growth the next check would look at the old bottom line again and prove nothing
    // about the edge moving.
    ASSERT_GT(taller.height(), h);
    EXPECT_EQ(taller.pixelColor(taller.width() / 2, taller.height() - 1).rgba(), frame.rgba());

    // In an ordinary window the window manager draws the frame.
    PopoverWindow framed(model, true);
    framed.show();
    settle();
    EXPECT_EQ(framed.findChild<QWidget*>("panelEdge"), nullptr);
}

TEST_F(Popover, ActivitySectionOnlyWithEntries) {
    running();
    model.memberList = {member("m1", "octocat", "mona@example.com")};
    open();
    // The section is hidden while the list is empty, even though the API runs and there are
    // people.
    EXPECT_FALSE(shown(view->activitySection(), view.get()));
    ActivityEntry entry;
    entry.kind = ActivityEntry::Kind::approved;
    entry.text = "Approved octo/cat#1";
    entry.date = model.clock;
    model.activityList = {entry};
    model.publish();
    EXPECT_TRUE(shown(view->activitySection(), view.get()));
    EXPECT_TRUE(showsText(view->activitySection(), "Approved octo/cat#1"));
    EXPECT_TRUE(showsText(view->activitySection(), "Recent activity"));
}

TEST_F(Popover, NoticeDismissClearsIt) {
    model.noticeValue = "Could not save that change.";
    open();
    ASSERT_TRUE(shown(view->noticeRow(), view.get()));
    EXPECT_EQ(view->noticeText()->text(), "Could not save that change.");
    EXPECT_EQ(view->noticeDismiss()->accessibleName(), "Dismiss");
    view->noticeDismiss()->click();
    // Dismissing goes through to the model's value. The view then hides the row without the test
    // publishing anything.
    EXPECT_EQ(model.noticeValue, std::nullopt);
    EXPECT_FALSE(shown(view->noticeRow(), view.get()));
}

TEST_F(Popover, UpdateRowDrivesTheUpdater) {
    open();
    EXPECT_FALSE(shown(view->updateRowWidget(), view.get()));
    model.feed = true;
    model.updateValue = Updater::State{Updater::State::Available{ReleaseVersion{42, std::nullopt, std::nullopt}}};
    // A release that is ready but can't be installed keeps its button on screen, disabled.
    model.installable = false;
    model.publish();
    EXPECT_EQ(view->updateText()->text(), "Build 42 is ready");
    EXPECT_EQ(view->updateButton()->text(), "Update and restart");
    EXPECT_FALSE(view->updateButton()->isEnabled());
    model.installable = true;
    model.publish();
    view->updateButton()->click();
    // One button serves several states: with a release available it installs, and after a failure
    // or when up to date it checks. The two counters tell which action a click took.
    EXPECT_EQ(model.installs, 1);

    model.updateValue = Updater::State{
        Updater::State::Failed{UpdateFailure{"Couldn't reach the update server", std::string("timed out")}}};
    model.publish();
    EXPECT_EQ(view->updateButton()->text(), "Retry");
    // The short message goes in the row, and the detail of the failure is kept for the tooltip.
    EXPECT_EQ(view->updateText()->toolTip(), "timed out");
    view->updateButton()->click();
    EXPECT_EQ(model.checks, 1);

    model.updateValue = Updater::State{Updater::State::Checking{}};
    model.publish();
    // There is nothing to press while a check runs, so the button is hidden rather than disabled.
    EXPECT_FALSE(shown(view->updateButton(), view.get()));
    EXPECT_EQ(view->updateText()->text(), "Checking for updates\u2026");

    model.updateValue = Updater::State{Updater::State::Installing{"Restarting\u2026"}};
    model.publish();
    EXPECT_EQ(view->updateText()->text(), "Restarting\u2026");

    model.updateValue = Updater::State{Updater::State::UpToDate{}};
    model.publish();
    EXPECT_EQ(view->updateText()->text(), "Build 41 \u00B7 1a2b3c4");
    view->updateButton()->click();
    // The second check: the first came from Retry, this one from the button in the up-to-date
    // state.
    EXPECT_EQ(model.checks, 2);
}

TEST_F(Popover, SettingsButtonOpensTheSettingsTab) {
    // The router is shared by the whole process and may hold another test's tab. Starting from
    // people makes the last check prove that the click changed it.
    SettingsRouter::shared().setTab(SettingsTab::people);
    int opened = 0;
    auto connection = QObject::connect(&SettingsRouter::shared(), &SettingsRouter::openRequested, [&] { ++opened; });
    open();
    view->settingsButton()->click();
    // The lambda refers to the local counter and the router outlives this test, so the connection
    // must end before the counter goes out of scope.
    QObject::disconnect(connection);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(SettingsRouter::shared().tab(), SettingsTab::settings);
    EXPECT_EQ(view->settingsButton()->toolTip(), "People, the public address, what gets approved, and the ports");
    EXPECT_EQ(view->logButton()->toolTip(), "Show requests.log in the file manager");
}

TEST_F(Popover, WidthIsFixedAndHeightGrowsUpTo610) {
    model.phaseValue = Startup::Phase::starting(Startup::Step::adminToken);
    open();
    EXPECT_EQ(view->width(), 404);
    const int small = view->height();
    EXPECT_LT(small, 610);
    running();
    for (int i = 0; i < 40; ++i)
        model.memberList.push_back(member("m" + std::to_string(i), "user" + std::to_string(i), "u@example.com"));
    model.publish();
    settle();
    // Forty rows need more than the limit. The panel stops at 610 and the rest is reached by
    // scrolling, which is why the content is taller than the scroll area below.
    EXPECT_EQ(view->height(), 610);
    EXPECT_GT(view->contentHeight(), view->scrollArea()->height());
    model.memberList.resize(1);
    model.publish();
    // There is no settle() before this check, so the panel has to have its new height by the time
    // publish() returns.
    EXPECT_LT(view->height(), 610);
    // Below the limit the area is exactly as tall as its content, so there is nothing to scroll
    // and no empty space.
    EXPECT_EQ(view->scrollArea()->height(), view->contentHeight());
}

TEST_F(Popover, FittingItsHeightLeavesOtherWindowsLayoutRequestsToTheEventLoop) {
    running();
    open();
    // A window of its own, whose layout request is posted but not yet delivered.
    struct CountsLayoutRequests : QWidget {
        int requests = 0;
        bool event(QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++requests;
            return QWidget::event(event);
        }
    } other;
    // The event must be on the heap, because the event queue takes ownership of it and deletes it
    // after delivery.
    QCoreApplication::postEvent(&other, new QEvent(QEvent::LayoutRequest));
    model.memberList.push_back(member("m1", "user1", "u@example.com"));
    model.publish();
    // Fitting the height needs a layout pass inside publish(). Flushing the queue for the whole
    // application would also deliver this window's event early and run foreign code in the middle
    // of the update.
    EXPECT_EQ(other.requests, 0);
    settle();
    EXPECT_EQ(other.requests, 1);
}

TEST_F(Popover, RefreshesWhileOnScreenAndStopsWhenHidden) {
    open();
    ASSERT_TRUE(waitUntil([&] { return model.refreshes >= 3; }, 1s));
    view->hide();
    // Checked straight after hide(), before any events are processed: the loop stops with the
    // hiding itself.
    EXPECT_FALSE(view->refreshLoop().isRunning());
    // Lets a refresh that had already begun finish before the count is taken, so it isn't mistaken
    // for a new one.
    settle();
    const int afterHide = model.refreshes;
    // The condition never holds, so this is a pause with a known length: 100 ms, or five times the
    // 20 ms given to the view.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(model.refreshes, afterHide);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return model.refreshes > afterHide; }, 1s));
}

TEST_F(Popover, NextRefreshWaitsForThePreviousOne) {
    model.gate.holding = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return model.refreshes == 1; }, 1s));
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(model.refreshes, 1);  // the first one has not finished
    // Cleared before release(), so that the refreshes that follow aren't held as well and the
    // count can go past one.
    model.gate.holding = false;
    model.gate.release();
    ASSERT_TRUE(waitUntil([&] { return model.refreshes >= 2; }, 1s));
}
