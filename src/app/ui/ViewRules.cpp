/*
 * Decides what the tray icon, the popover and the settings tabs show, as plain values made of
 * symbols, tints, texts and enabled flags; no widget is touched here. The functions keep no state:
 * phase, keychain, approver, updater and settings states come in as arguments, and so does the
 * current time. Many rules branch on the alternative held in a state's variant, and an empty
 * optional means there is nothing to show. Small predicates such as isRunning(), hasEdits() and
 * acceptsSaves() feed the larger rules, so changing one of them can move several rows or buttons
 * at once.
 */
#include "ViewRules.h"

#include <cstdlib>
#include <variant>

#include "UnicodeText.h"

namespace zorv::ViewRules {

namespace {

const std::string warningSymbol = "exclamationmark.triangle.fill";

// Trims a copy for the test alone; the text that the user typed is not changed.
bool isBlank(const std::string& text) { return UnicodeText::trimWhitespaceAndNewlines(text).empty(); }

using P = Startup::Phase;

// Joins several lambdas into one visitor by inheriting their call operators. std::visit then picks
// the one that fits the held alternative, and an alternative without a match stops the build
// unless a generic lambda catches it.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas, whose types cannot be written out.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

// Stalled and failed share one symbol and are told apart by trayIconTint(), orange against red.
// Starting looks the same as running in both functions.
std::string trayIconSymbol(const Startup::Phase& phase) {
    if (std::holds_alternative<P::Stalled>(phase.value) || std::holds_alternative<P::Failed>(phase.value))
        return warningSymbol;
    return "hand.thumbsup.fill";
}

Tint trayIconTint(const Startup::Phase& phase) {
    if (std::holds_alternative<P::Stalled>(phase.value)) return Tint::orange;
    if (std::holds_alternative<P::Failed>(phase.value)) return Tint::red;
    return Tint::blue;
}

// Names all four phases without a catch-all, so a new phase fails to compile here, whereas the two
// tray functions would quietly give it their defaults.
StatusIndicator statusIndicator(const Startup::Phase& phase) {
    return std::visit(Overloaded{
                          [](const P::Starting&) {
                              return StatusIndicator{StatusIndicator::Kind::spinner, Tint::secondary, "Starting\u2026"};
                          },
                          [](const P::Stalled&) {
                              return StatusIndicator{StatusIndicator::Kind::clock, Tint::orange, "Still starting"};
                          },
                          [](const P::Running&) {
                              return StatusIndicator{StatusIndicator::Kind::dot, Tint::green, "API running"};
                          },
                          [](const P::Failed&) {
                              return StatusIndicator{StatusIndicator::Kind::exclamation, Tint::red, "API stopped"};
                          },
                      },
                      phase.value);
}

bool isRunning(const Startup::Phase& phase) { return std::holds_alternative<P::Running>(phase.value); }

// Gives a login when the API runs, gh is present and the approver state is SignedIn. An approver
// that is still empty counts as no login, not as an error.
std::optional<std::string> approvingLogin(const Startup::Phase& phase, bool ghAvailable,
                                          const std::optional<ApproverStatus>& approver) {
    if (!isRunning(phase) || !ghAvailable || !approver) return std::nullopt;
    if (const auto* signedIn = std::get_if<ApproverStatus::SignedIn>(&approver->value)) return signedIn->login;
    return std::nullopt;
}

std::string approvingTooltip(const std::string& login) {
    return "Approvals use @" + login + ", this computer\u2019s GitHub CLI login.";
}

std::optional<PortsRow> portsRow(const Startup::Phase& phase) {
    const auto* running = std::get_if<P::Running>(&phase.value);
    if (!running) return std::nullopt;
    PortsRow row;
    row.api = "API 127.0.0.1:" + std::to_string(running->port);
    if (running->adminPort != 0) {
        row.adminMark = {"lock.fill", Tint::secondary};
        row.admin = "Admin :" + std::to_string(running->adminPort);
        row.adminTooltip = "For scripts on this computer (curl with the admin token). Settings explains it.";
    } else {
        row.adminMark = {"lock.slash", Tint::secondary};
        row.admin = "Admin API off";
    }
    return row;
}

// Running gives no row, so the message goes away once start-up succeeds. A failure shows the
// phase's own text as it is, while the 20 seconds in the stalled text are fixed wording, not read
// from the phase.
std::optional<MessageRow> phaseMessage(const Startup::Phase& phase) {
    return std::visit(Overloaded{
                          [](const P::Starting& s) -> std::optional<MessageRow> {
                              return MessageRow{{"clock", Tint::secondary},
                                                "Waiting for " + std::string(waitingFor(s.step)) + "\u2026"};
                          },
                          [](const P::Stalled& s) -> std::optional<MessageRow> {
                              return MessageRow{{warningSymbol, Tint::orange},
                                                "Still starting after 20 seconds. Waiting for " +
                                                    std::string(waitingFor(s.step)) + "."};
                          },
                          [](const P::Running&) -> std::optional<MessageRow> { return std::nullopt; },
                          [](const P::Failed& f) -> std::optional<MessageRow> {
                              return MessageRow{{warningSymbol, Tint::red}, f.message};
                          },
                      },
                      phase.value);
}

std::optional<MessageRow> keychainMessage(const Startup::KeychainState& keychain) {
    using K = Startup::KeychainState;
    if (std::holds_alternative<K::Waiting>(keychain.value))
        return MessageRow{{"key.fill", Tint::orange},
                          "Waiting for keychain access. Unlock the keyring in the system prompt, which may be "
                          "behind another window. Until then the admin token is temporary."};
    // The notice brings its own wording; the states not tested here give no row.
    if (const auto* notice = std::get_if<K::Notice>(&keychain.value))
        return MessageRow{{"key.fill", Tint::orange}, notice->text};
    return std::nullopt;
}

// The order of the checks matters: without gh the approver state is not looked at, and an empty
// state gives no row rather than a warning. SignedIn falls through to the end, as there is nothing
// to report.
std::optional<MessageRow> githubMessage(bool ghAvailable, const std::optional<ApproverStatus>& approver) {
    const Mark mark{warningSymbol, Tint::orange};
    if (!ghAvailable)
        return MessageRow{mark, "The GitHub CLI (gh) was not found. Install it with sudo apt install gh."};
    if (!approver) return std::nullopt;
    if (std::holds_alternative<ApproverStatus::NotSignedIn>(approver->value))
        return MessageRow{
            mark, "Run gh auth login on this computer with the GitHub account that will approve pull requests."};
    if (std::holds_alternative<ApproverStatus::Unavailable>(approver->value))
        return MessageRow{mark, "Could not ask gh which account approves."};
    return std::nullopt;
}

std::vector<MessageRow> serviceMessages(const Startup::Phase& phase, const Startup::KeychainState& keychain,
                                        bool ghAvailable, const std::optional<ApproverStatus>& approver) {
    std::vector<MessageRow> rows;
    // The list fixes the order on screen: phase, then keychain, then GitHub. Elements of an
    // initializer list are const, so `row` is a copy, and moving out of that copy is what avoids a
    // second one.
    for (auto row : {phaseMessage(phase), keychainMessage(keychain), githubMessage(ghAvailable, approver)})
        if (row) rows.push_back(std::move(*row));
    return rows;
}

// Keeps the order of the input. The indexes made by peopleRows() count positions in a filtered
// list like this one, not in the full list of invites.
std::vector<Invite> pendingInvites(const std::vector<Invite>& invites, std::chrono::sys_seconds now) {
    std::vector<Invite> pending;
    for (const auto& invite : invites)
        if (invite.status(now) == Invite::Status::pending) pending.push_back(invite);
    return pending;
}

std::vector<Member> activeMembers(const std::vector<Member>& members) {
    std::vector<Member> active;
    for (const auto& member : members)
        if (member.isActive()) active.push_back(member);
    return active;
}

// Members come first, then invites, and the index starts again at 0 for the invites. The last
// value is true for all rows but the very first: two members and one invite give member 0 false,
// member 1 true, invite 0 true; with no members, invite 0 gets false.
std::vector<PeopleRow> peopleRows(std::size_t activeMembers, std::size_t pendingInvites) {
    std::vector<PeopleRow> rows;
    for (std::size_t i = 0; i < activeMembers; ++i) rows.push_back({PeopleRow::Kind::member, i, i > 0});
    for (std::size_t i = 0; i < pendingInvites; ++i)
        rows.push_back({PeopleRow::Kind::invite, i, activeMembers > 0 || i > 0});
    return rows;
}

// An open form wins even while an invite is being sent. Without people the form shows by itself,
// except during sending, when the progress takes its place. None is left for the case of people
// present with nothing composed or sent.
InviteItem inviteItem(bool composing, bool sendingInvite, bool peoplePresent) {
    if (composing || (!peoplePresent && !sendingInvite)) return InviteItem::form;
    if (sendingInvite) return InviteItem::progress;
    return InviteItem::none;
}

bool showsInviteButton(bool composing, bool sendingInvite) { return !composing && !sendingInvite; }

Mark activityIcon(ActivityEntry::Kind kind) {
    using K = ActivityEntry::Kind;
    switch (kind) {
    case K::invited:
        return {"envelope", Tint::secondary};
    case K::inviteCancelled:
        return {"envelope.open", Tint::secondary};
    case K::joined:
        return {"person.badge.plus", Tint::secondary};
    case K::trustChanged:
        return {"checkmark.seal", Tint::orange};
    case K::revoked:
        return {"person.badge.minus", Tint::secondary};
    case K::keychainWarning:
        return {"key.fill", Tint::orange};
    case K::approved:
        return {"checkmark.circle.fill", Tint::green};
    // Leaves the switch for the return below, which also covers a value outside the listed kinds.
    case K::unchanged:
        break;
    }
    return {"arrow.turn.up.right", Tint::secondary};
}

std::optional<UpdateRow> updateRow(bool hasFeed, const Updater::State& state, const std::string& installedLabel,
                                   bool canInstall) {
    if (!hasFeed) return std::nullopt;
    UpdateRow row;
    using U = Updater::State;
    // The typed lambdas win over the generic one at the end, which takes whatever state is left; a
    // new updater state would land there and look like the installed version. Installing and
    // checking set a spinner and no button.
    std::visit(Overloaded{
                   [&](const U::Available& available) {
                       row.kind = UpdateRow::Kind::available;
                       row.mark = Mark{"arrow.down.circle.fill", Tint::blue};
                       row.textTint = Tint::blue;
                       row.text = "Build " + std::to_string(available.release.build) + " is ready";
                       row.button = "Update and restart";
                       // The other branches leave this flag at the default of UpdateRow, so
                       // `canInstall` has no effect on "Retry" or "Check for updates".
                       row.buttonEnabled = canInstall;
                   },
                   [&](const U::Installing& installing) {
                       row.kind = UpdateRow::Kind::installing;
                       row.spinner = true;
                       row.text = installing.progress;
                   },
                   [&](const U::Failed& failed) {
                       row.kind = UpdateRow::Kind::failed;
                       row.mark = Mark{warningSymbol, Tint::orange};
                       row.textTint = Tint::orange;
                       row.text = failed.failure.summary;
                       // A failure without detail repeats its summary, so the tooltip has text
                       // either way.
                       row.tooltip = failed.failure.detail.value_or(failed.failure.summary);
                       row.button = "Retry";
                   },
                   [&](const U::Checking&) {
                       row.kind = UpdateRow::Kind::checking;
                       row.spinner = true;
                       row.text = "Checking for updates\u2026";
                   },
                   [&](const auto&) {  // idle, up to date
                       row.kind = UpdateRow::Kind::current;
                       row.mark = Mark{"checkmark.circle", Tint::secondary};
                       row.text = installedLabel;
                       row.button = "Check for updates";
                   },
               },
               state.value);
    return row;
}

// Tests just that both fields hold something besides whitespace; whether the address or the login
// is well formed is not checked here.
bool canSend(const std::string& email, const std::string& githubLogin, bool sending) {
    return !sending && !isBlank(email) && !isBlank(githubLogin);
}

// A form that is not dismissible gets no button whatever the other flags say. Otherwise sending
// alone is enough for one, labelled "Close"; when idle it needs `canCancel` and reads "Cancel".
std::optional<std::string> inviteCloseButton(bool dismissible, bool canCancel, bool sending) {
    if (!dismissible || !(canCancel || sending)) return std::nullopt;
    return sending ? "Close" : "Cancel";
}

std::string inviteButtonTitle(bool sending) { return sending ? "Creating\u2026" : "Invite"; }

// The notice is compared by its whole text, so the login field is chosen just when it equals the
// shared constant; an empty notice does not match. Success and all other failures lead to the
// email field.
InviteField fieldAfterInvite(bool created, const std::optional<std::string>& notice) {
    if (!created && notice == invalidGitHubLoginNotice) return InviteField::login;
    return InviteField::email;
}

// A missing public address outranks trust, so a trusted invite shows the address hint until an
// address is set.
InviteHint inviteHint(bool hasInviteURL, bool trusted) {
    if (!hasInviteURL)
        return {InviteHint::Kind::publicAddress, "Set the public address people reach ZORV at before inviting."};
    if (trusted) return {InviteHint::Kind::trusted, trustExplanation};
    return {InviteHint::Kind::plain, "They can submit only pull requests they opened."};
}

bool showsTrustToggle(const Member& member) { return !member.needsReinvite(); }

// A member who needs a new invite is titled by email, and the GitHub login is left out.
// showsTrustToggle() tests the same condition, so such a row has no toggle either.
Identity memberIdentity(const Member& member) {
    if (member.needsReinvite()) return {member.email, "Older ZORV account. Invite again."};
    return {member.githubLogin, member.email};
}

std::string trustDialogTitle(const std::string& login) { return "Trust @" + login + "?"; }
std::string trustAccessibleName(const std::string& login) { return "Trusted access for " + login; }

// Without a GitHub login the email stands alone as the title. An untrusted invite that ends in
// 259200 seconds reads "Invite expires in 3 days", and one that ends in 86400 reads "Invite
// expires tomorrow".
Identity pendingIdentity(const Invite& invite, std::chrono::sys_seconds now) {
    Identity identity;
    identity.title = invite.githubLogin ? *invite.githubLogin + " \u00B7 " + invite.email : invite.email;
    identity.detail = std::string(invite.trusted ? "Trusted invite expires " : "Invite expires ") +
                      relativeTime(invite.expiresAt, now);
    return identity;
}

// Uses the largest unit that fits at least once and drops the remainder: 5400 seconds ahead is "in
// 1 hour", 7200 back is "2 hours ago", and 13 days ahead is "next week". Units are fixed spans,
// not calendar dates, so 36 hours ahead is "tomorrow" at any time of day, and 360 days is "in 12
// months".
std::string relativeTime(std::chrono::sys_seconds date, std::chrono::sys_seconds now) {
    const long long seconds = (date - now).count();
    const bool future = seconds >= 0;
    const long long span = std::llabs(seconds);
    struct Unit {
        long long seconds;
        const char* name;
        const char* next;  // the named form of one unit ahead
        const char* last;  // the named form of one unit back
    };
    // Must stay sorted from largest to smallest, since the loop stops at the first unit that fits;
    // with seconds first, a day would read "in 86400 seconds".
    static const Unit units[] = {
        {365LL * 86400, "year", "next year", "last year"},
        {30LL * 86400, "month", "next month", "last month"},
        {7LL * 86400, "week", "next week", "last week"},
        {86400, "day", "tomorrow", "yesterday"},
        {3600, "hour", nullptr, nullptr},
        {60, "minute", nullptr, nullptr},
        {1, "second", nullptr, nullptr},
    };
    for (const auto& unit : units) {
        const long long count = span / unit.seconds;
        if (count < 1) continue;
        // Hours and below have no named form, so their null pointers lead on to the counted text
        // with a singular unit.
        if (count == 1 && unit.next) return future ? unit.next : unit.last;
        const std::string amount = std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
        return future ? "in " + amount : amount + " ago";
    }
    // Reached just for a span of zero, as one second already fits the last unit.
    return "now";
}

std::string revokeAccessibleName(const std::string& action, const std::string& email) {
    return action + " for " + email;
}

// Built from the accessible name, so the button and its dialog keep the same wording.
std::string revokeDialogTitle(const std::string& action, const std::string& email) {
    return revokeAccessibleName(action, email) + "?";
}

MessageRow notRunning(const Startup::Phase& phase) {
    // Shared by the starting and stalled phases, so a slow start keeps the calm clock here, while
    // phaseMessage() turns it into an orange warning.
    const auto starting = [](Startup::Step step) {
        return MessageRow{{"clock", Tint::secondary},
                          "ZORV is starting (waiting for " + std::string(waitingFor(step)) +
                              "). People appear here once the API is running."};
    };
    return std::visit(Overloaded{
                          [&](const P::Starting& s) { return starting(s.step); },
                          [&](const P::Stalled& s) { return starting(s.step); },
                          // A failed start-up is a failure, drawn in red as in the popover, not a warning.
                          [](const P::Failed& f) {
                              return MessageRow{{warningSymbol, Tint::red},
                                                "The API is not running, so no one can be invited. " + f.message};
                          },
                          [](const P::Running&) {
                              // The visitor has to return something for this phase too; the empty
                              // text says there is no reason to give.
                              return MessageRow{{"checkmark.circle", Tint::secondary}, ""};
                          },
                      },
                      phase.value);
}

// Compares values rather than tracking keystrokes, so typing a field back to its configured value
// counts as no edits.
bool hasEdits(const ConfigPaneState& pane, const ZORVConfig& config) { return pane.draft != SettingsDraft(config); }

// The problems belong to the exact draft that was refused. Changing a field hides them, and
// restoring that draft brings them back.
std::vector<std::string> problems(const ConfigPaneState& pane) {
    if (pane.refused && pane.refused->draft == pane.draft) return pane.refused->problems;
    return {};
}

// A failed start still accepts saves, so settings can be changed after it; starting and stalled do
// not.
bool acceptsSaves(bool configLoaded, const Startup::Phase& phase) {
    return configLoaded &&
           (std::holds_alternative<P::Running>(phase.value) || std::holds_alternative<P::Failed>(phase.value));
}

bool adminAPIRuns(const Startup::Phase& phase) {
    const auto* running = std::get_if<P::Running>(&phase.value);
    return running && running->adminPort != 0;
}

ControlState saveButton(const ConfigPaneState& pane, const ConfigModelState& model) {
    const bool accepts = acceptsSaves(model.configLoaded, model.phase);
    // Enabled when there are edits, no save is running and saves are accepted. The hint depends on
    // the last condition alone, so it reads the same with and without edits.
    return {pane.saving ? "Saving\u2026" : "Save", hasEdits(pane, model.config) && !pane.saving && accepts,
            accepts ? "Save to config.json." : "ZORV is still starting."};
}

ControlState revertButton(const ConfigPaneState& pane) {
    // Stays enabled without edits, because it also loads the file again.
    return {"Revert", !pane.saving, "Drop your edits and load config.json again."};
}

// Edits block the relaunch and change the hint, so they are not lost on quitting. A save in
// progress disables the button too but leaves the hint as it was.
ControlState relaunchButton(const ConfigPaneState& pane, const ConfigModelState& model) {
    const bool edits = hasEdits(pane, model.config);
    return {"Relaunch ZORV", !edits && !pane.saving,
            edits ? "Save or revert your edits first." : "Quit ZORV and open it again."};
}

bool showsRelaunchRow(const ConfigModelState& model) { return model.needsRelaunch; }

// Edits during a save give none, so neither mark shows until it ends. Saved needs a draft equal to
// both the configuration and the last saved draft; a new edit turns it into unsaved, and undoing
// that edit brings saved back.
SaveStatus saveStatus(const ConfigPaneState& pane, const ConfigModelState& model) {
    const bool edits = hasEdits(pane, model.config);
    if (edits && !pane.saving) return SaveStatus::unsaved;
    if (!edits && pane.savedDraft && *pane.savedDraft == pane.draft) return SaveStatus::saved;
    return SaveStatus::none;
}

std::string publicAddressHint(const std::string& portText) {
    return "Invites use this HTTPS address. Point your tunnel at 127.0.0.1:" + portText + ".";
}

// The 30 seconds are wording alone; no timer is set here.
std::string adminTokenHint(bool runs) {
    return runs ? "The token leaves the clipboard after 30 seconds." : "The admin API is not running.";
}

}  // namespace zorv::ViewRules
