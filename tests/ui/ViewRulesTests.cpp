/*
 * Checks the rule functions that turn application state into what the views show: symbols, tints,
 * sentences, button titles and enabled flags. Each test builds plain values such as a start-up
 * phase, an invite or a form draft, passes them to a rule and compares the result with literal
 * text or a whole struct, so no widget is created. Time-dependent rules receive `now` as an
 * argument, which keeps their results independent of the clock. An empty optional stands for a
 * row, button or login that is not shown. User-visible wording is compared exactly, so a changed
 * sentence has to change here too.
 */
#include <gtest/gtest.h>

#include "ViewRules.h"

using namespace zorv;
using namespace zorv::ViewRules;
using namespace std::chrono;

namespace {

const std::string warning = "exclamationmark.triangle.fill";
// A fixed instant in whole seconds; expiry and relative-time cases are offsets from it, so
// boundaries can be hit exactly.
const sys_seconds now{seconds(1767225600)};

// Takes the login by value and moves it into the status, so callers can pass a literal.
ApproverStatus signedIn(std::string login) { return {ApproverStatus::SignedIn{std::move(login)}}; }

}  // namespace

TEST(ViewRules, TrayIconAndHeaderFollowThePhase) {
    struct Case {
        Startup::Phase phase;
        std::string tray;
        Tint trayTint;
        StatusIndicator status;
    };
    // Starting and running share the tray symbol and tint, so only the status indicator tells them
    // apart. Stalled and failed share the warning symbol and differ by tint, orange against red.
    const Case cases[] = {
        {Startup::Phase::starting(Startup::Step::state),
         "hand.thumbsup.fill",
         Tint::blue,
         {StatusIndicator::Kind::spinner, Tint::secondary, "Starting\u2026"}},
        {Startup::Phase::stalled(Startup::Step::state),
         warning,
         Tint::orange,
         {StatusIndicator::Kind::clock, Tint::orange, "Still starting"}},
        {Startup::Phase::running(8787, 8788),
         "hand.thumbsup.fill",
         Tint::blue,
         {StatusIndicator::Kind::dot, Tint::green, "API running"}},
        {Startup::Phase::failed("m"),
         warning,
         Tint::red,
         {StatusIndicator::Kind::exclamation, Tint::red, "API stopped"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trayIconSymbol(c.phase), c.tray);
        EXPECT_EQ(trayIconTint(c.phase), c.trayTint);
        EXPECT_EQ(statusIndicator(c.phase), c.status);
    }
}

TEST(ViewRules, ApprovingLoginOnlyWhileRunningWithGhSignedIn) {
    // The admin port is 0 here, so the first expectation also shows that a login is reported while
    // the admin API is off. Each case below changes one input of that first call, and each change
    // alone is enough to remove the login.
    const auto running = Startup::Phase::running(8787, 0);
    EXPECT_EQ(approvingLogin(running, true, signedIn("mona")), "mona");
    EXPECT_EQ(approvingLogin(running, false, signedIn("mona")), std::nullopt);
    EXPECT_EQ(approvingLogin(Startup::Phase::failed("x"), true, signedIn("mona")), std::nullopt);
    EXPECT_EQ(approvingLogin(running, true, std::nullopt), std::nullopt);
    EXPECT_EQ(approvingLogin(running, true, ApproverStatus{ApproverStatus::NotSignedIn{}}), std::nullopt);
    EXPECT_EQ(approvingTooltip("mona"), "Approvals use @mona, this computer\u2019s GitHub CLI login.");
}

TEST(ViewRules, PortsRowNamesBothPortsInPlainDigits) {
    // Without a running phase there are no ports to name, so there is no row at all.
    EXPECT_EQ(portsRow(Startup::Phase::starting(Startup::Step::adminToken)), std::nullopt);
    // A five-digit port shows that no thousands separator is inserted: 18787 must not become
    // "18,787".
    const auto on = portsRow(Startup::Phase::running(18787, 8788));
    // Stops the test here if the row is missing, because the lines below dereference it.
    ASSERT_TRUE(on);
    EXPECT_EQ(on->api, "API 127.0.0.1:18787");
    EXPECT_EQ(on->admin, "Admin :8788");
    EXPECT_EQ(on->adminMark.symbol, "lock.fill");
    EXPECT_EQ(on->adminTooltip, "For scripts on this computer (curl with the admin token). Settings explains it.");
    // Admin port 0 means the admin API is off: the row stays, but its admin half changes text and
    // symbol and loses the tooltip.
    const auto off = portsRow(Startup::Phase::running(8787, 0));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->admin, "Admin API off");
    EXPECT_EQ(off->adminMark.symbol, "lock.slash");
    EXPECT_EQ(off->adminTooltip, "");
}

TEST(ViewRules, ServiceMessagesOneRowPerGroupInOrder) {
    EXPECT_EQ(phaseMessage(Startup::Phase::starting(Startup::Step::state)),
              (MessageRow{{"clock", Tint::secondary}, "Waiting for state.json to be read\u2026"}));
    // The stalled sentence names the step being waited for, just as the starting one does, but
    // adds the elapsed time and uses the warning mark.
    EXPECT_EQ(phaseMessage(Startup::Phase::stalled(Startup::Step::listeners)),
              (MessageRow{{warning, Tint::orange},
                          "Still starting after 20 seconds. Waiting for the API listeners to open their ports."}));
    EXPECT_EQ(phaseMessage(Startup::Phase::starting(Startup::Step::adminToken))->text,
              "Waiting for the keychain (the admin token)\u2026");
    // A running phase has nothing to report whatever its ports are; 1 and 2 are arbitrary.
    EXPECT_EQ(phaseMessage(Startup::Phase::running(1, 2)), std::nullopt);
    EXPECT_EQ(phaseMessage(Startup::Phase::failed("Port 8787 is already in use.")),
              (MessageRow{{warning, Tint::red}, "Port 8787 is already in use."}));

    // Loading is silent like ready; only waiting and a notice produce a row.
    EXPECT_EQ(keychainMessage(Startup::KeychainState::loading()), std::nullopt);
    EXPECT_EQ(keychainMessage(Startup::KeychainState::ready()), std::nullopt);
    EXPECT_EQ(keychainMessage(Startup::KeychainState::waiting())->text,
              "Waiting for keychain access. Unlock the keyring in the system prompt, which may be behind another "
              "window. Until then the admin token is temporary.");
    // The text of a notice is passed through unchanged.
    EXPECT_EQ(keychainMessage(Startup::KeychainState::notice("The old item was replaced.")),
              (MessageRow{{"key.fill", Tint::orange}, "The old item was replaced."}));

    // A missing gh is reported even though a signed-in status is passed, so the first argument
    // takes precedence over the second.
    EXPECT_EQ(githubMessage(false, signedIn("mona"))->text,
              "The GitHub CLI (gh) was not found. Install it with sudo apt install gh.");
    EXPECT_EQ(githubMessage(true, ApproverStatus{ApproverStatus::NotSignedIn{}})->text,
              "Run gh auth login on this computer with the GitHub account that will approve pull requests.");
    EXPECT_EQ(githubMessage(true, ApproverStatus{ApproverStatus::Unavailable{}})->text,
              "Could not ask gh which account approves.");
    // No status at all gives no row, unlike Unavailable above, which is an answer and gets a
    // sentence.
    EXPECT_EQ(githubMessage(true, std::nullopt), std::nullopt);
    EXPECT_EQ(githubMessage(true, signedIn("mona")), std::nullopt);

    // The groups do not hide one another, also while the API is not running.
    const auto rows =
        serviceMessages(Startup::Phase::failed("m"), Startup::KeychainState::waiting(), false, std::nullopt);
    // The indexing below needs exactly three rows. Their order is phase, keychain, GitHub.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "m");
    EXPECT_EQ(rows[1].mark.symbol, "key.fill");
    EXPECT_EQ(rows[2].text, "The GitHub CLI (gh) was not found. Install it with sudo apt install gh.");
}

// The invites are copies of one valid invite, each with a single disqualifying change besides its
// id, so a wrongly listed one points at the condition that failed. The valid entry is never first
// in the input, so taking the first element would not pass.
TEST(ViewRules, OnlyPendingInvitesAndActiveMembersAreListed) {
    Invite pending;
    pending.id = "p";
    pending.expiresAt = now + hours(1);
    Invite expired = pending;
    expired.id = "e";
    // The boundary case: an invite expiring exactly now is already expired, so a pending one needs
    // an expiry later than now.
    expired.expiresAt = now;
    Invite redeemed = pending;
    redeemed.id = "r";
    redeemed.redeemedAt = now - hours(1);
    Invite revoked = pending;
    revoked.id = "v";
    revoked.revokedAt = now - hours(1);
    const auto listed = pendingInvites({expired, pending, redeemed, revoked}, now);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "p");

    Member active;
    active.id = "a";
    Member gone = active;
    gone.id = "g";
    // A revocation time removes the member by being set; activeMembers gets no current time to
    // compare it with.
    gone.revokedAt = now;
    const auto members = activeMembers({gone, active});
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].id, "a");
}

TEST(ViewRules, DividersStandBeforeEveryRowButTheFirst) {
    using K = PeopleRow::Kind;
    // The arguments are the member count and the invite count. A row holds its kind, its index
    // within its own list and whether a divider precedes it. With no members, the first invite is
    // the first row and so has no divider.
    EXPECT_EQ(peopleRows(0, 1), (std::vector<PeopleRow>{{K::invite, 0, false}}));
    // Two members and one invite give member 0, member 1, invite 0: the index restarts at the
    // invites, but the divider rule runs on across both kinds.
    EXPECT_EQ(peopleRows(2, 1),
              (std::vector<PeopleRow>{{K::member, 0, false}, {K::member, 1, true}, {K::invite, 0, true}}));
    EXPECT_EQ(peopleRows(0, 2), (std::vector<PeopleRow>{{K::invite, 0, false}, {K::invite, 1, true}}));
    EXPECT_TRUE(peopleRows(0, 0).empty());
}

TEST(ViewRules, InviteItemAndInviteButton) {
    struct Case {
        bool composing, sending, present;
        InviteItem item;
    };
    // Composing wins over sending, so the form stays up during a send started from it. Sending
    // without composing shows progress whatever `present` is. With neither, `present` decides
    // between nothing and the form.
    const Case cases[] = {
        {false, false, false, InviteItem::form},   {false, false, true, InviteItem::none},
        {true, false, true, InviteItem::form},     {true, true, true, InviteItem::form},
        {false, true, true, InviteItem::progress}, {false, true, false, InviteItem::progress},
    };
    // The three flags are streamed as digits, so a failure message ending in 011 means not
    // composing, sending, present.
    for (const auto& c : cases)
        EXPECT_EQ(inviteItem(c.composing, c.sending, c.present), c.item) << c.composing << c.sending << c.present;
    // Either flag on its own is enough to hide the button.
    EXPECT_TRUE(showsInviteButton(false, false));
    EXPECT_FALSE(showsInviteButton(true, false));
    EXPECT_FALSE(showsInviteButton(false, true));
}

// Orange marks the entries about changed trust and the keychain, green an approval; the others
// stay in the secondary tint.
TEST(ViewRules, ActivitySymbols) {
    using K = ActivityEntry::Kind;
    EXPECT_EQ(activityIcon(K::invited), (Mark{"envelope", Tint::secondary}));
    EXPECT_EQ(activityIcon(K::inviteCancelled), (Mark{"envelope.open", Tint::secondary}));
    EXPECT_EQ(activityIcon(K::joined), (Mark{"person.badge.plus", Tint::secondary}));
    EXPECT_EQ(activityIcon(K::trustChanged), (Mark{"checkmark.seal", Tint::orange}));
    EXPECT_EQ(activityIcon(K::revoked), (Mark{"person.badge.minus", Tint::secondary}));
    EXPECT_EQ(activityIcon(K::keychainWarning), (Mark{"key.fill", Tint::orange}));
    EXPECT_EQ(activityIcon(K::approved), (Mark{"checkmark.circle.fill", Tint::green}));
    EXPECT_EQ(activityIcon(K::unchanged), (Mark{"arrow.turn.up.right", Tint::secondary}));
}

TEST(ViewRules, UpdateRowByState) {
    const std::string label = "Build 41 \u00B7 1a2b3c4";
    // The first argument switches the whole row off, whatever the state, label or last flag say.
    EXPECT_EQ(updateRow(false, {}, label, true), std::nullopt);

    const auto idle = updateRow(true, Updater::State{Updater::State::Idle{}}, label, true);
    const auto upToDate = updateRow(true, Updater::State{Updater::State::UpToDate{}}, label, true);
    // Compares the complete rows, so the checks on `idle` below hold for the up-to-date state as
    // well.
    EXPECT_EQ(idle, upToDate);
    EXPECT_EQ(idle->text, label);
    EXPECT_EQ(idle->button, "Check for updates");

    // The last argument is false only here: the button keeps its title but is disabled. The build
    // number 42 comes from the release, not from the label, which says 41.
    const auto available = updateRow(
        true, Updater::State{Updater::State::Available{ReleaseVersion{42, std::nullopt, std::nullopt}}}, label, false);
    EXPECT_EQ(available->text, "Build 42 is ready");
    EXPECT_EQ(available->button, "Update and restart");
    EXPECT_FALSE(available->buttonEnabled);
    EXPECT_EQ(available->textTint, Tint::blue);

    // The progress text comes from the state itself, and without a button no second action can be
    // started from the row.
    const auto installing =
        updateRow(true, Updater::State{Updater::State::Installing{"Installing build 42\u2026"}}, label, true);
    EXPECT_TRUE(installing->spinner);
    EXPECT_EQ(installing->text, "Installing build 42\u2026");
    EXPECT_EQ(installing->button, std::nullopt);

    const auto checking = updateRow(true, Updater::State{Updater::State::Checking{}}, label, true);
    EXPECT_EQ(checking->text, "Checking for updates\u2026");
    EXPECT_EQ(checking->button, std::nullopt);

    const auto failed = updateRow(
        true, Updater::State{Updater::State::Failed{UpdateFailure{"Update check failed", std::nullopt}}}, label, true);
    EXPECT_EQ(failed->text, "Update check failed");
    EXPECT_EQ(failed->tooltip, "Update check failed");  // the summary stands in for a missing detail
    EXPECT_EQ(failed->button, "Retry");
    // Summary and detail differ here, which shows that an existing detail takes the tooltip over
    // from the summary.
    const auto detailed = updateRow(
        true, Updater::State{Updater::State::Failed{UpdateFailure{"s", std::string("the feed returned 404")}}}, label,
        true);
    EXPECT_EQ(detailed->tooltip, "the feed returned 404");
}

TEST(ViewRules, InviteFormRules) {
    // The third argument blocks sending even when both fields are filled in.
    EXPECT_TRUE(canSend("a@example.com", "mona", false));
    EXPECT_FALSE(canSend("a@example.com", "mona", true));
    EXPECT_FALSE(canSend(" \t\n", "mona", false));
    EXPECT_FALSE(canSend("a@example.com", "\u2003\u2028", false));  // Unicode spaces and line breaks count as blank
    // Surrounding spaces do not make a field blank; only a field with nothing else in it is
    // refused.
    EXPECT_TRUE(canSend(" x ", " y ", false));

    // The first argument decides whether there is a close button at all. Given that, the second
    // flag yields "Cancel" and the third "Close"; with neither there is none.
    EXPECT_EQ(inviteCloseButton(true, true, false), "Cancel");
    EXPECT_EQ(inviteCloseButton(true, false, true), "Close");
    EXPECT_EQ(inviteCloseButton(true, false, false), std::nullopt);
    EXPECT_EQ(inviteCloseButton(false, true, true), std::nullopt);
    EXPECT_EQ(inviteButtonTitle(true), "Creating\u2026");
    EXPECT_EQ(inviteButtonTitle(false), "Invite");

    // The missing public address wins over the trust warning.
    EXPECT_EQ(inviteHint(false, true).kind, InviteHint::Kind::publicAddress);
    EXPECT_EQ(inviteHint(false, false).text, "Set the public address people reach ZORV at before inviting.");
    EXPECT_EQ(inviteHint(true, true).text,
              "In allowed repositories, they can get other authors\u2019 PRs approved even if checks fail.");
    EXPECT_EQ(inviteHint(true, false).text, "They can submit only pull requests they opened.");

    // Where the focus goes when an invite ends: the login field only after a refusal of the login.
    EXPECT_EQ(fieldAfterInvite(true, "Mail draft opened for ada@example.com. Press Send in your mail app."),
              InviteField::email);
    EXPECT_EQ(fieldAfterInvite(true, invalidGitHubLoginNotice), InviteField::email);  // an older notice
    // Only this notice, and only with a false first argument, moves the focus to the login. The
    // other notices below, and no notice at all, lead to the email field.
    EXPECT_EQ(fieldAfterInvite(false, invalidGitHubLoginNotice), InviteField::login);
    EXPECT_EQ(fieldAfterInvite(false, invalidEmailNotice), InviteField::email);
    EXPECT_EQ(fieldAfterInvite(false, "The invite could not be saved."), InviteField::email);
    EXPECT_EQ(fieldAfterInvite(false, std::nullopt), InviteField::email);
}

TEST(ViewRules, RowIdentities) {
    Member member;
    member.githubLogin = "octocat";
    member.email = "mona@example.com";
    // With a login, the login is the title and the email the second line. Once the login is
    // cleared below, the email moves up to the title, the second line asks for a new invite, and
    // the trust toggle goes away.
    EXPECT_EQ(memberIdentity(member), (Identity{"octocat", "mona@example.com"}));
    EXPECT_TRUE(showsTrustToggle(member));
    member.githubLogin.clear();
    EXPECT_EQ(memberIdentity(member), (Identity{"mona@example.com", "Older ZORV account. Invite again."}));
    EXPECT_FALSE(showsTrustToggle(member));
    // The visible title puts @ before the login; the accessible name leaves it out.
    EXPECT_EQ(trustDialogTitle("octocat"), "Trust @octocat?");
    EXPECT_EQ(trustAccessibleName("octocat"), "Trusted access for octocat");

    Invite invite;
    invite.email = "ada@example.com";
    invite.expiresAt = now + hours(5);
    // Without a login the email stands alone in the title. With one, set below, the two are joined
    // by a middle dot, login first.
    EXPECT_EQ(pendingIdentity(invite, now), (Identity{"ada@example.com", "Invite expires in 5 hours"}));
    invite.githubLogin = "ada-l";
    invite.trusted = true;
    // 48 hours is the first offset worded in days: one second less would still read "tomorrow".
    invite.expiresAt = now + hours(48);
    EXPECT_EQ(pendingIdentity(invite, now),
              (Identity{"ada-l \u00B7 ada@example.com", "Trusted invite expires in 2 days"}));

    EXPECT_EQ(revokeDialogTitle("Revoke access", "mona@example.com"), "Revoke access for mona@example.com?");
    EXPECT_EQ(revokeAccessibleName("Cancel invitation", "ada@example.com"), "Cancel invitation for ada@example.com");
}

TEST(ViewRules, RelativeTimeUsesNamedWordsAndFullUnits) {
    struct Case {
        seconds offset;
        std::string text;
    };
    // Units are cut off, not rounded: 90 minutes is "in 1 hour" and 47 hours is still "tomorrow".
    // A single day, week, month or year ahead gets its named word, and 14 days becomes "in 2
    // weeks". Negative offsets give the past forms.
    const Case cases[] = {
        {seconds(0), "now"},         {seconds(1), "in 1 second"}, {seconds(59), "in 59 seconds"},
        {minutes(1), "in 1 minute"}, {minutes(90), "in 1 hour"},  {hours(23), "in 23 hours"},
        {hours(24), "tomorrow"},     {hours(47), "tomorrow"},     {hours(48), "in 2 days"},
        {days(7), "next week"},      {days(14), "in 2 weeks"},    {days(30), "next month"},
        {days(365), "next year"},    {-hours(3), "3 hours ago"},  {-hours(24), "yesterday"},
    };
    // A failure prints the offset in seconds, so -10800 is the case of 3 hours ago.
    for (const auto& c : cases) EXPECT_EQ(relativeTime(now + c.offset, now), c.text) << c.offset.count();
}

TEST(ViewRules, NotRunningSentences) {
    EXPECT_EQ(notRunning(Startup::Phase::starting(Startup::Step::state)).text,
              "ZORV is starting (waiting for state.json to be read). People appear here once the API is running.");
    // The stalled form reads word for word like the starting one.
    EXPECT_EQ(notRunning(Startup::Phase::stalled(Startup::Step::state)),
              notRunning(Startup::Phase::starting(Startup::Step::state)));
    // The failure's own message is appended to the fixed sentence, so it has to read as a complete
    // sentence.
    const auto failed = notRunning(Startup::Phase::failed("Port 8787 is already in use."));
    EXPECT_EQ(failed.text, "The API is not running, so no one can be invited. Port 8787 is already in use.");
    EXPECT_EQ(failed.mark, (Mark{warning, Tint::red}));
    // A stalled start keeps the calm clock here, whereas phaseMessage marks the same phase with an
    // orange warning.
    EXPECT_EQ(notRunning(Startup::Phase::stalled(Startup::Step::adminToken)).mark, (Mark{"clock", Tint::secondary}));
    EXPECT_EQ(notRunning(Startup::Phase::running(1, 2)), (MessageRow{{"checkmark.circle", Tint::secondary}, ""}));
}

TEST(ViewRules, ConfigPaneControls) {
    ZORVConfig config;
    // The second field says whether the configuration is loaded; the saveButton checks further
    // down show that saving depends on it and on the phase.
    ConfigModelState model{config, true, Startup::Phase::running(8787, 8788), false};
    ConfigPaneState pane;
    // A draft built from the model's own configuration is the state without edits, and every later
    // step in this test departs from it.
    pane.draft = SettingsDraft(config);

    // No edits: Save disabled, Relaunch enabled, no status.
    EXPECT_EQ(saveButton(pane, model), (ControlState{"Save", false, "Save to config.json."}));
    EXPECT_EQ(relaunchButton(pane, model), (ControlState{"Relaunch ZORV", true, "Quit ZORV and open it again."}));
    EXPECT_EQ(saveStatus(pane, model), SaveStatus::none);

    pane.draft.port = "9000";
    EXPECT_TRUE(hasEdits(pane, config));
    EXPECT_TRUE(saveButton(pane, model).enabled);
    // Relaunching is refused while edits are pending, and the tooltip gives the reason.
    EXPECT_EQ(relaunchButton(pane, model), (ControlState{"Relaunch ZORV", false, "Save or revert your edits first."}));
    EXPECT_EQ(saveStatus(pane, model), SaveStatus::unsaved);

    // The edited port is still in the draft, so the checks below show that a running save
    // overrides the edit: the buttons are disabled and the unsaved status is hidden.
    pane.saving = true;
    EXPECT_EQ(saveButton(pane, model), (ControlState{"Saving\u2026", false, "Save to config.json."}));
    EXPECT_FALSE(revertButton(pane).enabled);
    EXPECT_FALSE(relaunchButton(pane, model).enabled);
    EXPECT_EQ(saveStatus(pane, model), SaveStatus::none);
    // Ends the save but keeps the edit, so that in the cases below only the model can be what
    // disables Save.
    pane.saving = false;

    // Saves need the configuration loaded and a start-up that ended.
    for (const auto& phase :
         {Startup::Phase::starting(Startup::Step::adminToken), Startup::Phase::stalled(Startup::Step::adminToken)}) {
        const ConfigModelState starting{config, true, phase, false};
        EXPECT_EQ(saveButton(pane, starting), (ControlState{"Save", false, "ZORV is still starting."}));
    }
    EXPECT_FALSE(saveButton(pane, {config, false, Startup::Phase::running(1, 2), false}).enabled);
    // A failed start counts as ended, so the configuration can still be changed and saved after
    // it.
    EXPECT_TRUE(saveButton(pane, {config, true, Startup::Phase::failed("m"), false}).enabled);

    // A form-only difference counts as an edit: commas instead of lines.
    ZORVConfig withRepos = config;
    withRepos.allowedRepositories = {"octo", "octo/cat"};
    ConfigPaneState commas;
    commas.draft = SettingsDraft(withRepos);
    // Names the same two repositories as the configuration, so the edit is found by comparing the
    // form's text, not the values it stands for.
    commas.draft.allowedRepositories = "octo, octo/cat";
    EXPECT_TRUE(hasEdits(commas, withRepos));

    // Saved while the draft equals the one saved and the model's.
    ConfigPaneState saved;
    saved.draft = SettingsDraft(config);
    saved.savedDraft = saved.draft;
    EXPECT_EQ(saveStatus(saved, model), SaveStatus::saved);
    // An edit after the save replaces the saved status; restoring the old text brings it back
    // without another save, because the status is worked out by comparing drafts.
    saved.draft.inviteHours = "12";
    EXPECT_EQ(saveStatus(saved, model), SaveStatus::unsaved);
    saved.draft.inviteHours = SettingsDraft(config).inviteHours;
    EXPECT_EQ(saveStatus(saved, model), SaveStatus::saved);
}

TEST(ViewRules, RefusedProblemsShowOnlyForTheRefusedDraft) {
    ConfigPaneState pane;
    // Stores a copy of the refused draft next to its problems; they are shown only as long as the
    // current draft equals that copy.
    pane.refused = Refused{pane.draft, {"The API port must be between 1024 and 65535."}};
    EXPECT_EQ(problems(pane), pane.refused->problems);
    pane.draft.port = "1";
    EXPECT_TRUE(problems(pane).empty());
    // Going back to the refused text shows the problem again, so an edit hides the problems
    // without discarding them.
    pane.draft.port = pane.refused->draft.port;
    EXPECT_EQ(problems(pane).size(), 1u);
}

TEST(ViewRules, ConfigHints) {
    EXPECT_EQ(publicAddressHint("9000"), "Invites use this HTTPS address. Point your tunnel at 127.0.0.1:9000.");
    // The port is inserted as typed, without a check, so an empty field leaves nothing after the
    // colon.
    EXPECT_EQ(publicAddressHint(""), "Invites use this HTTPS address. Point your tunnel at 127.0.0.1:.");
    EXPECT_EQ(adminTokenHint(true), "The token leaves the clipboard after 30 seconds.");
    EXPECT_EQ(adminTokenHint(false), "The admin API is not running.");
    EXPECT_TRUE(adminAPIRuns(Startup::Phase::running(8787, 8788)));
    // A running phase is not enough: admin port 0 means that the admin API is off.
    EXPECT_FALSE(adminAPIRuns(Startup::Phase::running(8787, 0)));
    EXPECT_FALSE(adminAPIRuns(Startup::Phase::failed("m")));
}
