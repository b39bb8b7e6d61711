/*
 * Checks the settings window (its People and Settings tabs), the notice bar, the router that
 * chooses the tab, and the shell that owns the tray icon and the windows. Tests set the fields of
 * a FakeViewModel, open a window and then act through its widgets; later changes to the fields
 * reach the widgets through model.publish(). Saves, reloads and invites finish asynchronously, so
 * tests wait on a flag of the pane or hold model.gate to see the state in between. SettingsRouter
 * is one object for the whole process and keeps its tab between tests, so a test that depends on
 * the tab sets it first.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "AppShell.h"
#include "ConfigPane.h"
#include "FakeViewModel.h"
#include "NoticeBar.h"
#include "PopoverView.h"
#include "RefreshLoop.h"
#include "SettingsRouter.h"
#include "SettingsWindow.h"
#include "Switch.h"
#include "UITestSupport.h"

using namespace zorv;
using namespace zorv::fake;
using namespace std::chrono;

TEST(SettingsRouter, SameTabNotifiesNobodyButStillOpens) {
    auto& router = SettingsRouter::shared();
    // Done before the spies are attached, so this change isn't counted.
    router.setTab(SettingsTab::people);
    QSignalSpy changes(&router, &SettingsRouter::tabChanged);
    QSignalSpy opens(&router, &SettingsRouter::openRequested);
    openSettings(SettingsTab::people);
    // A request for the current tab changes nothing, yet the window must still come to the front.
    // That is why opening has a signal of its own.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(opens.count(), 1);
    openSettings(SettingsTab::settings);
    EXPECT_EQ(changes.count(), 1);
    // The spies add up over both calls: two requests to open, one of which changed the tab.
    EXPECT_EQ(opens.count(), 2);
    EXPECT_EQ(router.tab(), SettingsTab::settings);
}

TEST(NoticeBar, ShowsTheNoticeAndTakesNoSpaceWithout) {
    FakeViewModel model;
    // Declared after the model, so the holder and the bar it owns as a child are destroyed first.
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* bar = new NoticeBar(model, &holder);
    layout->addWidget(bar);
    holder.show();
    settle();
    // Hidden rather than blank: a layout gives no room to a hidden widget.
    EXPECT_FALSE(bar->isVisibleTo(&holder));
    model.setNotice("Could not cancel that invitation.");
    EXPECT_TRUE(bar->isVisibleTo(&holder));
    EXPECT_EQ(bar->textLabel()->text(), "Could not cancel that invitation.");
    EXPECT_EQ(bar->dismissButton()->text(), "Dismiss");
    bar->dismissButton()->click();
    EXPECT_EQ(model.noticeValue, std::nullopt);
    EXPECT_FALSE(bar->isVisibleTo(&holder));
}

namespace {

// The window is declared after the model and so is destroyed before it, which matters because its
// panes work on that model.
class Settings : public ::testing::Test {
protected:
    FakeViewModel model;
    std::unique_ptr<SettingsWindow> window;

    // The tab is set before the window is built, so the window has to take its first tab from the
    // router rather than from a change signal.
    void open(SettingsTab tab = SettingsTab::people) {
        SettingsRouter::shared().setTab(tab);
        window = std::make_unique<SettingsWindow>(model, milliseconds(20));
        window->show();
        settle();
    }
    // Looks the pane up at each call, so it is valid only between open() and the end of the test.
    PeoplePane* people() const { return window->peoplePane(); }
    ConfigPane* pane() const { return window->configPane(); }
};

}  // namespace

TEST_F(Settings, WindowTabsFollowTheRouterBothWays) {
    open(SettingsTab::settings);
    EXPECT_EQ(window->windowTitle(), "ZORV");
    EXPECT_EQ(window->tabs()->tabText(0), "People");
    EXPECT_EQ(window->tabs()->tabText(1), "Settings");
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    // From the tab bar to the router; the openSettings() call below tests the other direction.
    window->tabs()->setCurrentIndex(0);
    EXPECT_EQ(SettingsRouter::shared().tab(), SettingsTab::people);
    openSettings(SettingsTab::settings);
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    EXPECT_GE(window->minimumWidth(), 520);
    EXPECT_GE(window->minimumHeight(), 520);
}

TEST_F(Settings, WindowRefreshesWhileOpen) {
    open();
    ASSERT_TRUE(waitUntil([&] { return model.refreshes >= 2; }, 1s));
    window->hide();
    EXPECT_FALSE(window->refreshLoop().isRunning());
}

TEST_F(Settings, PeopleTabWhileNotRunning) {
    model.phaseValue = Startup::Phase::stalled(Startup::Step::state);
    open();
    ASSERT_TRUE(shown(people()->notRunning(), people()));
    // The sentence names the startup step being waited for, so it depends on the step given to
    // stalled().
    EXPECT_EQ(people()->notRunning()->row().text,
              "ZORV is starting (waiting for state.json to be read). People appear here once the API is running.");
    EXPECT_EQ(people()->inviteForm(), nullptr);
    model.phaseValue =
        Startup::Phase::failed("Port 8787 is already in use. Choose another in Settings, then relaunch.");
    model.publish();
    // A fixed opening followed by the phase's own message, so the reason and the remedy reach the
    // reader unchanged.
    EXPECT_EQ(people()->notRunning()->row().text,
              "The API is not running, so no one can be invited. Port 8787 is already in use. Choose another in "
              "Settings, then relaunch.");
    EXPECT_EQ(people()->inviteForm(), nullptr);
    EXPECT_FALSE(shown(people()->peopleSection(), people()));
}

TEST_F(Settings, PeopleTabWhileRunning) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open();
    ASSERT_NE(people()->inviteForm(), nullptr);
    // Here the form is a fixed part of the page and has no close button, unlike the one in the
    // popover.
    EXPECT_FALSE(shown(people()->inviteForm()->closeButton(), people()));
    EXPECT_FALSE(shown(people()->notRunning(), people()));
    EXPECT_EQ(people()->peopleCount()->text(), "0");
    ASSERT_TRUE(shown(people()->emptyText(), people()));
    EXPECT_EQ(people()->emptyText()->text(),
              "No one yet. Invite someone above to send them a one-time code for their API token.");
    // The empty text and the list take turns: with no rows the list is hidden altogether.
    EXPECT_FALSE(shown(people()->peopleList(), people()));

    model.inviteList = {invite("i1", std::nullopt, "ada@example.com", model.clock + hours(2))};
    model.publish();
    // A single row has no divider. When two members join it, the list has three rows and a divider
    // above all but the first.
    EXPECT_EQ(people()->peopleList()->dividers(), (std::vector<bool>{false}));
    model.memberList = {member("m1", "octocat", "mona@example.com"), member("m2", "hubot", "hubot@example.org")};
    model.publish();
    // Two members and one pending invite, the same sum as in the popover.
    EXPECT_EQ(people()->peopleCount()->text(), "3");
    EXPECT_EQ(people()->peopleList()->dividers(), (std::vector<bool>{false, true, true}));

    // Sending goes through the pane's own flag; the form stays on screen.
    model.gate.holding = true;
    auto* form = people()->inviteForm();
    form->emailField()->setText("grace@example.com");
    form->loginField()->setText("grace");
    form->send();
    // Read right after send(), with no events processed in between, so the flag has to be set
    // within the call.
    EXPECT_TRUE(people()->sending());
    EXPECT_EQ(form->inviteButton()->text(), "Creating\u2026");
    model.gate.release();
    ASSERT_TRUE(waitUntil([&] { return !people()->sending(); }, 1s));
    // A success empties the form but keeps the object, whereas in the popover it closes the form.
    EXPECT_EQ(people()->inviteForm(), form);
    EXPECT_EQ(form->emailField()->text(), "");
    EXPECT_TRUE(shown(people()->noticeBar(), people()));

    // A failure after running replaces the section with the sentence.
    model.phaseValue = Startup::Phase::failed("The API stopped: x. Relaunch ZORV.");
    model.publish();
    EXPECT_EQ(people()->inviteForm(), nullptr);
    EXPECT_TRUE(shown(people()->notRunning(), people()));
}

TEST_F(Settings, FormTakesTheDraftOnFirstAppearanceAndKeepsEdits) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    // The draft is taken from the configuration when the form first appears, so these values must
    // be in place before open().
    model.configValue.publicURL = "https://zorv.example.com";
    model.configValue.allowedRepositories = {"octo", "octo/cat"};
    open(SettingsTab::settings);
    EXPECT_TRUE(pane()->state().loaded);
    EXPECT_EQ(pane()->publicURLField()->text(), "https://zorv.example.com");
    // The list is edited as one repository to a line, whatever form it was entered in.
    EXPECT_EQ(pane()->repositoriesField()->toPlainText(), "octo\nocto/cat");
    EXPECT_EQ(pane()->publicURLHint()->text(), "Invites use this HTTPS address. Point your tunnel at 127.0.0.1:8787.");
    EXPECT_FALSE(pane()->saveButton()->isEnabled());
    EXPECT_FALSE(shown(pane()->saveStatusLabel(), pane()));

    // The hint follows the text as typed, not the saved port, so an empty field leaves nothing
    // between the colon and the full stop.
    pane()->portField()->setText("");
    EXPECT_EQ(pane()->publicURLHint()->text(), "Invites use this HTTPS address. Point your tunnel at 127.0.0.1:.");
    EXPECT_EQ(pane()->saveStatusLabel()->text(), "Unsaved changes");
    EXPECT_TRUE(pane()->saveButton()->isEnabled());
    EXPECT_EQ(pane()->saveButton()->toolTip(), "Save to config.json.");

    // Away to People and back: the edit stays.
    window->tabs()->setCurrentIndex(0);
    window->tabs()->setCurrentIndex(1);
    EXPECT_EQ(pane()->portField()->text(), "");
}

// The title goes "Saving…" and back on every save; the shortcut has to outlive both changes.
TEST_F(Settings, CtrlSSavesEveryTime) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open(SettingsTab::settings);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Within this test the local name hides std::chrono::hours.
    QLineEdit* hours = pane()->inviteHoursField();
    hours->setFocus();
    std::size_t saves = 0;
    // One save wouldn't be enough: the title changes during the first, and the second shows that
    // the shortcut survived it. The values differ so that each pass has something to save.
    for (const char* value : {"12", "36"}) {
        hours->setText(value);
        QTest::keyClick(hours, Qt::Key_S, Qt::ControlModifier);
        ++saves;
        // The model may have the save before the pane has finished with it. Waiting for both keeps
        // the next key press from landing while saving is still disabled.
        ASSERT_TRUE(waitUntil([&] { return model.saved.size() == saves && !pane()->state().saving; }, 1s)) << value;
    }
    EXPECT_EQ(model.saved[0].inviteHours, 12);
    EXPECT_EQ(model.saved[1].inviteHours, 36);
    EXPECT_EQ(pane()->saveStatusLabel()->text(), "Saved");

    // Like the button: nothing to save without edits, and nothing from the People tab.
    QTest::keyClick(hours, Qt::Key_S, Qt::ControlModifier);
    hours->setText("48");
    // The edit to 48 is unsaved, so only the hidden Settings tab stands in the way of a third
    // save.
    window->tabs()->setCurrentIndex(0);
    QTest::keyClick(window->tabs()->tabBar(), Qt::Key_S, Qt::ControlModifier);
    // Nothing signals a save that doesn't happen, so the test gives an unwanted one 300 ms to turn
    // up before it counts.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(model.saved.size(), 2u);
}

// The number of whole lines the field's viewport shows, by the height of its laid-out lines.
static int visibleLines(QPlainTextEdit* field) {
    const int margin = int(field->document()->documentMargin());
    const qreal line = field->document()->firstBlock().layout()->lineAt(0).height();
    return int((field->viewport()->height() - 2 * margin) / line);
}

TEST_F(Settings, AllowedRepositoriesShowTwoToSixWholeLinesWhateverTheirWidth) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open(SettingsTab::settings);
    QPlainTextEdit* field = pane()->repositoriesField();
    // One line far wider than the field, to bring in whatever a horizontal overflow takes from the
    // height.
    const std::string wide = "an-organisation-with-a-long-name/" + std::string(160, 'r');
    // The height follows the number of lines between a floor of 2 and a ceiling of 6. An empty
    // text still gets 2, eight lines get 6, and a wide line counts once.
    const std::vector<std::pair<std::string, int>> cases{
        {"", 2},
        {"octo", 2},
        {"octo\nocto/cat\nhubot", 3},
        {wide, 2},
        {"octo\nhubot\n" + wide, 3},
        {"a\nb\nc\nd\ne\n" + wide, 6},
        {"a\nb\nc\nd\ne\nf\ng\nh", 6},
    };
    for (const auto& [text, lines] : cases) {
        field->setPlainText(Widgets::qs(text));
        settle();
        EXPECT_EQ(visibleLines(field), lines) << text;
        // Up to six lines nothing scrolls up or down.
        const auto blocks = field->document()->blockCount();
        EXPECT_EQ(field->verticalScrollBar()->maximum() > 0, blocks > 6) << text;
    }
    // Narrowing the window makes a line too wide for the field; the field grows to keep its lines.
    field->setPlainText("octo/" + QString(40, 'r'));
    settle();
    EXPECT_EQ(visibleLines(field), 2);
    // The text stays the same, so the field has to react to its new width and not just to an edit.
    window->resize(window->minimumWidth(), window->height());
    settle();
    EXPECT_EQ(visibleLines(field), 2);
}

TEST_F(Settings, DisabledSaveKeepsALegibleTitle) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open(SettingsTab::settings);
    ASSERT_FALSE(pane()->saveButton()->isEnabled());
    // Measured from the button as drawn, since the legibility depends on the style's rendering and
    // not on the palette alone.
    const Drawn disabled = drawn(pane()->saveButton());
    EXPECT_GE(disabled.inkContrast, 4.5);
    pane()->inviteHoursField()->setText("12");
    ASSERT_TRUE(pane()->saveButton()->isEnabled());
    const Drawn enabled = drawn(pane()->saveButton());
    // The disabled title is legible, so the fill is what has to tell the two states apart.
    EXPECT_NE(enabled.fill, disabled.fill);
}

TEST_F(Settings, NumbersKeepTheBodyFontWithEvenDigits) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open(SettingsTab::settings);
    const QString body = QFontInfo(Symbols::bodyFont()).family();
    // The widgets are of different classes, so they are held as QWidget and named by their
    // accessible name when a check fails.
    std::vector<QWidget*> numbers{people()->peopleCount(), pane()->inviteHoursField(), pane()->maxFilesField(),
                                  pane()->maxLinesField(), pane()->portField(),        pane()->adminPortField()};
    for (QWidget* number : numbers) {
        EXPECT_EQ(QFontInfo(number->font()).family(), body) << number->accessibleName().toStdString();
        EXPECT_TRUE(evenDigits(number->font()));
    }
}

// After an invite the People tab's form is ready for the next one: the focus back in a field, its labels
// in the colours of the enabled form (the accent beside the focused field, the primary colour beside the
// other).
TEST_F(Settings, InviteFormTakesTheFocusBackAfterSending) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    model.configValue.publicURL = "https://zorv.example.com";
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    InviteForm* form = people()->inviteForm();
    const QPalette palette = form->palette();
    const QColor primary = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);

    // One send: whether the fake accepts it, the refusal it gives otherwise, the field Return is
    // pressed in, and the field that must have the focus afterwards.
    struct Case {
        bool created;
        std::string refusal;
        QLineEdit* sendFrom;
        QLineEdit* focusAfter;
    };
    // In each case the two fields differ, so the focus has to move for the check to pass. The
    // pointers are kept for all cases, which works because the pane keeps its form; the ASSERT_EQ
    // in the loop guards that.
    const std::vector<Case> cases{
        {true, "", form->loginField(), form->emailField()},
        {false, "That is not a GitHub login (letters, digits and hyphens, up to 39).", form->emailField(),
         form->loginField()},
        {false, "That is not an email address ZORV will invite.", form->loginField(), form->emailField()},
        {false, "The invite could not be saved.", form->loginField(), form->emailField()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        model.inviteResult = c.created;
        model.refusal = c.refusal;
        model.gate.holding = true;
        form->emailField()->setText("grace@example.com");
        form->loginField()->setText("grace");
        c.sendFrom->setFocus();
        QTest::keyClick(c.sendFrom, Qt::Key_Return);
        // The key press has to start the send at once, before any events are processed.
        ASSERT_TRUE(people()->sending());
        settle();
        model.gate.release();
        ASSERT_TRUE(waitUntil([&] { return !people()->sending(); }, 1s));
        settle();
        ASSERT_EQ(people()->inviteForm(), form);
        EXPECT_TRUE(c.focusAfter->hasFocus());
        const bool emailFocused = c.focusAfter == form->emailField();
        const QColor emailColor = emailFocused ? accent : primary;
        const QColor loginColor = emailFocused ? primary : accent;
        // The Active group is read explicitly, so the colours can be compared with those taken
        // from the palette above.
        EXPECT_EQ(form->emailLabel()->palette().color(QPalette::Active, QPalette::WindowText), emailColor);
        EXPECT_EQ(form->loginLabel()->palette().color(QPalette::Active, QPalette::WindowText), loginColor);
        EXPECT_EQ(ink(form->emailSymbol()->pixmap()), emailColor);
        EXPECT_EQ(ink(form->loginSymbol()->pixmap()), loginColor);
        // A created invite clears the form for the next person; a refused one keeps the text so
        // that it can be corrected.
        EXPECT_EQ(form->emailField()->text(), c.created ? "" : "grace@example.com");
    }
}

TEST_F(Settings, RefusedSaveShowsProblemsUntilTheDraftChanges) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open(SettingsTab::settings);
    pane()->portField()->setText("80");
    pane()->saveButton()->click();
    // The draft is checked before the model is asked, so nothing reaches the fake and no saving
    // state begins.
    EXPECT_TRUE(model.saved.empty());
    EXPECT_FALSE(pane()->state().saving);
    EXPECT_EQ(pane()->shownProblems(), std::vector<std::string>{SettingsDraft::portProblem});
    pane()->portField()->setText("801");
    EXPECT_TRUE(pane()->shownProblems().empty());
    pane()->portField()->setText("80");
    // The problems belong to the refused draft. Typing 801 hides them because the draft differs,
    // and typing 80 again makes it equal to the refused one, so they return without another save.
    EXPECT_EQ(pane()->shownProblems(), std::vector<std::string>{SettingsDraft::portProblem});
}

TEST_F(Settings, SavingThenSavedInTheNormalForm) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    model.gate.holding = true;
    open(SettingsTab::settings);
    // Entered with a comma on one line. The save splits it into two entries, and the field is then
    // rewritten with one to a line, as checked below.
    pane()->repositoriesField()->setPlainText("octo, octo/cat");
    pane()->save();
    settle();
    EXPECT_TRUE(pane()->state().saving);
    EXPECT_EQ(pane()->saveButton()->text(), "Saving\u2026");
    EXPECT_FALSE(pane()->saveButton()->isEnabled());
    EXPECT_FALSE(pane()->revertButton()->isEnabled());
    // The whole form is disabled, so the draft can't change between what was sent and what comes
    // back as saved.
    EXPECT_FALSE(pane()->formView()->widget()->isEnabled());
    EXPECT_FALSE(shown(pane()->saveStatusLabel(), pane()));
    model.gate.release();
    ASSERT_TRUE(waitUntil([&] { return !pane()->state().saving; }, 1s));
    ASSERT_EQ(model.saved.size(), 1u);
    EXPECT_EQ(model.saved[0].allowedRepositories, (std::vector<std::string>{"octo", "octo/cat"}));
    EXPECT_EQ(pane()->repositoriesField()->toPlainText(), "octo\nocto/cat");
    EXPECT_EQ(pane()->saveStatusLabel()->text(), "Saved");
    EXPECT_TRUE(shown(pane()->saveStatusLabel(), pane()));

    pane()->inviteHoursField()->setText("12");
    EXPECT_EQ(pane()->saveStatusLabel()->text(), "Unsaved changes");
    // Back to the value that was saved. The status compares the draft with the saved one instead
    // of remembering that something was typed, so it returns to "Saved".
    pane()->inviteHoursField()->setText("48");
    EXPECT_EQ(pane()->saveStatusLabel()->text(), "Saved");
}

TEST_F(Settings, SaveRefusedByTheModelKeepsTheDraft) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    // This refusal comes from the model, after the draft has passed the pane's own checks.
    model.saveAnswer = {"config.json was changed outside ZORV. Press Revert to load it, then make your change again."};
    open(SettingsTab::settings);
    pane()->inviteHoursField()->setText("12");
    pane()->save();
    ASSERT_TRUE(waitUntil([&] { return !pane()->state().saving && !pane()->shownProblems().empty(); }, 1s));
    EXPECT_EQ(pane()->shownProblems(), model.saveAnswer);
    // The owner's edit survives the refusal, so it isn't lost before they decide to revert.
    EXPECT_EQ(pane()->inviteHoursField()->text(), "12");
}

TEST_F(Settings, RevertReloadsOrShowsItsMessage) {
    model.phaseValue = Startup::Phase::running(8787, 8788);
    open(SettingsTab::settings);
    pane()->inviteHoursField()->setText("12");
    // A message here makes the reload fail. The pane has to show it and leave the edit alone, as
    // there is nothing to replace it with.
    model.reloadAnswer =
        "config.json cannot be read. Fix it in a text editor, or delete it to start from the defaults.";
    pane()->revertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane()->shownProblems().empty(); }, 1s));
    EXPECT_EQ(pane()->shownProblems(), std::vector<std::string>{*model.reloadAnswer});
    EXPECT_EQ(pane()->inviteHoursField()->text(), "12");

    model.reloadAnswer.reset();
    model.configValue.inviteHours = 24;  // changed outside the app
    pane()->revertButton()->click();
    // Reverting is asynchronous, so the test waits for the field. 24 can come only from the
    // reload, since the edit was 12.
    ASSERT_TRUE(waitUntil([&] { return pane()->inviteHoursField()->text() == "24"; }, 1s));
    EXPECT_TRUE(pane()->shownProblems().empty());
    // After a reload the draft matches the configuration and nothing was saved, so neither status
    // applies.
    EXPECT_FALSE(shown(pane()->saveStatusLabel(), pane()));
    EXPECT_EQ(pane()->revertButton()->toolTip(), "Drop your edits and load config.json again.");
}

TEST_F(Settings, SaveDisabledWhileStarting) {
    model.phaseValue = Startup::Phase::starting(Startup::Step::state);
    open(SettingsTab::settings);
    pane()->inviteHoursField()->setText("12");
    // There is an edit to save, so it is the starting phase that keeps the button disabled.
    EXPECT_FALSE(pane()->saveButton()->isEnabled());
    EXPECT_EQ(pane()->saveButton()->toolTip(), "ZORV is still starting.");
    model.phaseValue = Startup::Phase::failed("m");
    model.publish();
    // A failed start must leave saving possible, because its cause can be a setting such as a port
    // already in use.
    EXPECT_TRUE(pane()->saveButton()->isEnabled());
}

TEST_F(Settings, RelaunchRowAndAdminRows) {
    // The admin switch is on in the configuration but no admin listener runs, which sets the two
    // conditions apart: the token row shows while its copy button is disabled.
    model.phaseValue = Startup::Phase::running(8787, 0);
    model.relaunchNeeded = true;
    open(SettingsTab::settings);
    ASSERT_TRUE(shown(pane()->relaunchRow(), pane()));
    EXPECT_TRUE(pane()->relaunchButton()->isEnabled());
    pane()->relaunchButton()->click();
    EXPECT_EQ(model.relaunches, 1);
    pane()->portField()->setText("9000");
    // A relaunch now would lose the unsaved port, so the edit blocks it.
    EXPECT_FALSE(pane()->relaunchButton()->isEnabled());
    EXPECT_EQ(pane()->relaunchButton()->toolTip(), "Save or revert your edits first.");

    // The admin rows follow the switch; the copy button follows the running listeners.
    EXPECT_TRUE(shown(pane()->adminTokenRow(), pane()));
    EXPECT_FALSE(pane()->copyButton()->isEnabled());
    EXPECT_EQ(pane()->copyHint()->text(), "The admin API is not running.");
    EXPECT_EQ(pane()->copyButton()->accessibleName(), "Copy admin token");
    model.phaseValue = Startup::Phase::running(8787, 8788);
    model.publish();
    EXPECT_TRUE(pane()->copyButton()->isEnabled());
    EXPECT_EQ(pane()->copyHint()->text(), "The token leaves the clipboard after 30 seconds.");
    pane()->copyButton()->click();
    EXPECT_EQ(model.copies, 1);
    pane()->adminSwitch()->click();
    EXPECT_FALSE(shown(pane()->adminPortRow(), pane()));
    EXPECT_FALSE(shown(pane()->adminTokenRow(), pane()));
    // The switch changes the draft and hides the rows at once, although the admin listener of this
    // run is still up.
    EXPECT_FALSE(pane()->state().draft.adminAPI);

    pane()->showConfigButton()->click();
    ASSERT_EQ(model.revealed.size(), 1u);
    EXPECT_EQ(model.revealed[0], model.support / "config.json");
}

TEST_F(Settings, UnreadableConfigShowsOnlyTheExplanation) {
    model.phaseValue = Startup::Phase::failed("bad");
    model.unreadable = true;
    model.loaded = false;
    // Set so that the bar has something to show; its absence below then comes from the unreadable
    // state and not from an empty notice.
    model.noticeValue = "something";
    open(SettingsTab::settings);
    EXPECT_TRUE(shown(pane()->unreadableView(), pane()));
    EXPECT_TRUE(showsText(pane(), "config.json could not be read"));
    EXPECT_TRUE(showsText(pane(),
                          "Settings will not overwrite it. Fix it in a text editor (the popover says what is "
                          "wrong), then relaunch ZORV."));
    EXPECT_FALSE(shown(pane()->formView(), pane()));
    EXPECT_FALSE(shown(pane()->bottomBar(), pane()));
    EXPECT_FALSE(shown(pane()->noticeBar(), pane()));
    auto* reveal = pane()->findChild<QPushButton*>("showConfigUnreadable");
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text(), "Show config.json in the file manager");
    reveal->click();
    EXPECT_EQ(model.revealed.size(), 1u);
}

TEST(AppShell, TrayIconFollowsThePhaseAndOneSettingsWindow) {
    FakeViewModel model;
    AppShell shell(model);
    EXPECT_EQ(shell.traySymbol(), "hand.thumbsup.fill");
    model.phaseValue = Startup::Phase::stalled(Startup::Step::adminToken);
    model.publish();
    EXPECT_EQ(shell.traySymbol(), "exclamationmark.triangle.fill");
    model.phaseValue = Startup::Phase::running(8787, 8788);
    model.publish();
    EXPECT_EQ(shell.traySymbol(), "hand.thumbsup.fill");
    model.phaseValue = Startup::Phase::stalled(Startup::Step::adminToken);
    model.publish();
    EXPECT_EQ(shell.trayTint(), ViewRules::Tint::orange);
    // Kept as an image to compare with the failed one. Both phases use the same symbol, so only
    // the drawn pixels can show a missing redraw.
    const QImage stalled = shell.trayIcon()->icon().pixmap(24).toImage();
    // From stalled to failed only the colour changes, and the icon is still redrawn.
    model.phaseValue = Startup::Phase::failed("m");
    model.publish();
    EXPECT_EQ(shell.traySymbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(shell.trayTint(), ViewRules::Tint::red);
    EXPECT_NE(shell.trayIcon()->icon().pixmap(24).toImage(), stalled);

    // Two requests in a row must end in one window, showing the tab asked for last.
    openSettings(SettingsTab::settings);
    openSettings(SettingsTab::people);
    settle();
    EXPECT_TRUE(shell.settingsWindow()->isVisible());
    EXPECT_EQ(shell.settingsWindow()->tabs()->currentIndex(), 0);
    int windows = 0;
    // Goes through every top-level widget of the application, so a second settings window would be
    // found even if the shell had lost track of it.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<SettingsWindow*>(widget) && widget->isVisible()) ++windows;
    EXPECT_EQ(windows, 1);
}

TEST(AppShell, WithoutATrayThePopoverOpensAsAWindowAtLaunch) {
    // The fallback exists only where there is no tray, so the test is skipped elsewhere.
    // GTEST_SKIP() leaves the function at once.
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray is available here";
    FakeViewModel model;
    AppShell shell(model);
    shell.launch();
    settle();
    EXPECT_TRUE(shell.popover()->isVisible());
    // With no tray icon to open or close it from, the popover needs the window manager's frame.
    EXPECT_FALSE(shell.popover()->windowFlags() & Qt::FramelessWindowHint);
    // The width is read from the view inside the window, so it is the same here as in the
    // frameless panel.
    EXPECT_EQ(shell.popover()->view()->width(), PopoverView::panelWidth);
}
