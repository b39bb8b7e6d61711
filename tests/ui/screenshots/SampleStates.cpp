/*
 * Fills a fake view model with sample data for each picture of the popover and the settings
 * window. Small builders set one part each: people, activity, and a started app; busy combines
 * them and adds an update on offer. Each state pairs a name with a function that applies such
 * builders and then overrides single fields, so the builders must run first. The functions set
 * only what differs from a new model, so each needs a fresh FakeViewModel.
 */
#include "SampleStates.h"

namespace zorv::samples {

using fake::FakeViewModel;
using namespace std::chrono;

namespace {

void people(FakeViewModel& m) {
    // Covers uneven entries on purpose: a member with an empty login here, and an invite with no
    // login below.
    m.memberList = {fake::member("m1", "octocat", "mona@example.com", true),
                    fake::member("m2", "hubot", "hubot@example.org"), fake::member("m3", "", "old.friend@example.net")};
    // Expiry counts from the model's own clock, not the system time, so the time left stays at 30
    // and 47 hours on every run.
    m.inviteList = {fake::invite("i1", std::string("ada-l"), "ada@example.com", m.clock + hours(30)),
                    fake::invite("i2", std::nullopt, "grace@example.com", m.clock + hours(47), true)};
}

void activity(FakeViewModel& m) {
    // Captures the model by reference to read its clock: an entry with minutesAgo 64 is dated 64
    // minutes before m.clock.
    auto entry = [&](ActivityEntry::Kind kind, int minutesAgo, std::string text) {
        ActivityEntry e;
        e.kind = kind;
        e.date = m.clock - minutes(minutesAgo);
        e.text = std::move(text);
        return e;
    };
    // Listed newest first, from 2 to 120 minutes ago; keep that order when adding an entry, since
    // nothing here sorts them.
    m.activityList = {
        entry(ActivityEntry::Kind::approved, 2, "Approved octocat/hello-world#42 for @octocat"),
        entry(ActivityEntry::Kind::unchanged, 9, "hubot/tools#7 was already approved"),
        entry(ActivityEntry::Kind::joined, 31, "@hubot joined"),
        entry(ActivityEntry::Kind::trustChanged, 64, "@octocat is now trusted"),
        entry(ActivityEntry::Kind::invited, 120, "Invited ada@example.com"),
    };
}

// The base for states with a started app. It leaves members, invites, activity and the update
// state alone, so a caller adds those itself.
void running(FakeViewModel& m) {
    m.phaseValue = Startup::Phase::running(8787, 8788);
    m.keychainValue = Startup::KeychainState::ready();
    m.approverValue = ApproverStatus{ApproverStatus::SignedIn{"zorv-owner"}};
    m.configValue.publicURL = "https://zorv.example.com";
}

}  // namespace

// Also fills the model behind the tray demo, so a change here shows there as well as in the
// pictures.
void busy(FakeViewModel& m) {
    running(m);
    people(m);
    activity(m);
    m.feed = true;
    m.updateValue = Updater::State{Updater::State::Available{ReleaseVersion{42, std::nullopt, std::nullopt}}};
}

// The name becomes the PNG file name, and the screenshot program compares it to decide on extra
// steps: "popover-invite-refused" gets a form sent and "popover-running-people" a second picture
// on a dark background. Rename in both places.
std::vector<State> popoverStates() {
    return {
        {"popover-starting", [](FakeViewModel& m) { m.phaseValue = Startup::Phase::starting(Startup::Step::state); }},
        {"popover-stalled",
         [](FakeViewModel& m) {
             m.phaseValue = Startup::Phase::stalled(Startup::Step::listeners);
             m.keychainValue = Startup::KeychainState::waiting();
         }},
        {"popover-failed",
         [](FakeViewModel& m) {
             m.phaseValue =
                 Startup::Phase::failed("Port 8787 is already in use. Choose another in Settings, then relaunch.");
             m.gh = false;
             m.feed = true;
             m.updateValue = Updater::State{Updater::State::Failed{
                 UpdateFailure{"Couldn't reach the update server", std::string("The request timed out.")}}};
         }},
        {"popover-running-empty",
         [](FakeViewModel& m) {
             running(m);
             // Replaces the phase and address that running has just set, so this must follow it;
             // the second port goes from 8788 to 0.
             m.phaseValue = Startup::Phase::running(8787, 0);
             m.configValue.publicURL.clear();
             m.feed = true;
             m.updateValue = Updater::State{Updater::State::UpToDate{}};
         }},
        {"popover-running-people",
         [](FakeViewModel& m) {
             busy(m);
             m.noticeValue = "Mail draft opened for ada@example.com. Press Send in your mail app.";
         }},
        {"popover-invite-refused",
         [](FakeViewModel& m) {
             running(m);
             // The screenshot program then sends an invite for the login "ada lovelace" through
             // the form, which gives this refusal something to answer.
             m.inviteResult = false;
             m.refusal = invalidGitHubLoginNotice;
         }},
        {"popover-checking",
         [](FakeViewModel& m) {
             running(m);
             people(m);
             m.feed = true;
             m.updateValue = Updater::State{Updater::State::Checking{}};
         }},
        {"popover-installing",
         [](FakeViewModel& m) {
             running(m);
             people(m);
             m.feed = true;
             m.updateValue = Updater::State{Updater::State::Installing{"Downloading build 42\u2026"}};
         }},
    };
}

// The start of the name picks the tab: "settings-form" opens the settings tab, anything else the
// people tab. That is why "settings-people" and "settings-form" can share the same model.
std::vector<State> settingsStates() {
    return {
        {"settings-people", [](FakeViewModel& m) { busy(m); }},
        {"settings-people-empty",
         [](FakeViewModel& m) {
             running(m);
             m.noticeValue = "Admin token copied. It leaves the clipboard in 30 seconds.";
         }},
        {"settings-people-invited",
         [](FakeViewModel& m) {
             // The screenshot program sends one more invite through the form before it takes this
             // picture.
             running(m);
             people(m);
         }},
        {"settings-people-starting",
         [](FakeViewModel& m) { m.phaseValue = Startup::Phase::stalled(Startup::Step::state); }},
        {"settings-form", [](FakeViewModel& m) { busy(m); }},
        {"settings-form-repositories",
         [](FakeViewModel& m) {
             busy(m);
             m.configValue.allowedRepositories = {
                 "octo", "an-organisation-with-a-rather-long-name/and-a-repository-with-an-even-longer-name"};
         }},
        {"settings-form-relaunch",
         [](FakeViewModel& m) {
             busy(m);
             m.relaunchNeeded = true;
         }},
        {"settings-form-unreadable",
         [](FakeViewModel& m) {
             // Skips running, so the approver and public address keep the values of a new model.
             m.phaseValue = Startup::Phase::failed(
                 "maxChangedFiles in config.json must be a positive whole number. Fix it and relaunch.");
             m.unreadable = true;
             m.loaded = false;
         }},
    };
}

}  // namespace zorv::samples
