/*
 * Gives UI tests a view model without services behind it. Getters return public fields that a test
 * writes directly, while actions append their arguments to lists or raise counters for the test to
 * inspect. Refresh, invite, save and reload record the request first and then pass one shared
 * gate, so a test can look at a view in mid-action and then let it finish. Their scripted answers
 * are read after the gate, so a test may still change them while an action is held. Two helper
 * functions at the end build sample members and invites.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include "ViewModel.h"

namespace zorv::fake {

// A held answer: actions await `release()` while `holding` is on, so tests see the in-between state.
// Releasing lets every held action go and holds no later one, such as a refresh that starts while the
// test waits; one held for good would outlive the test.
class Gate : public QObject {
    Q_OBJECT
public:
    bool holding = false;
    // The flag is cleared before the signal goes out, so code that runs because of the signal and
    // reaches pass() again finds the gate open.
    void release() {
        holding = false;
        Q_EMIT released();
    }
    // The flag is read once, on entry. QCoro tasks start running when called, so with the gate
    // open this finishes without a trip through the event loop, and closing the gate later does
    // not stop a call that has already gone through.
    QCoro::Task<void> pass() {
        if (holding) co_await qCoro(this, &Gate::released);
    }
Q_SIGNALS:
    void released();
};

// A scripted model: tests set the fields, call `changed()` and read what the views asked for.
class FakeViewModel : public ViewModel {
    Q_OBJECT
public:
    // The defaults describe an app that is still starting: a test that needs a running app or a
    // loaded keychain sets these first.
    Startup::Phase phaseValue = Startup::Phase::starting(Startup::Step::adminToken);
    Startup::KeychainState keychainValue = Startup::KeychainState::loading();
    bool gh = true;
    std::optional<ApproverStatus> approverValue;
    std::vector<Invite> inviteList;
    std::vector<Member> memberList;
    std::vector<ActivityEntry> activityList;
    std::optional<std::string> noticeValue;
    ZORVConfig configValue;
    bool loaded = true;
    bool unreadable = false;
    bool relaunchNeeded = false;
    std::filesystem::path support = "/tmp/zorv-support";
    bool feed = false;
    Updater::State updateValue;
    std::string installed = "Build 41 \u00B7 1a2b3c4";
    bool installable = true;
    // A fixed time keeps texts derived from the clock, such as an expiry in days, the same on
    // every run.
    std::chrono::sys_seconds clock = std::chrono::sys_seconds(std::chrono::seconds(1767225600));  // 2026-01-01

    // Scripted answers.
    bool inviteResult = true;
    std::string refusal = "The invite could not be saved.";  // the notice of a refused invite
    std::vector<std::string> saveAnswer;
    std::optional<std::string> reloadAnswer;
    Gate gate;

    // What was asked.
    int refreshes = 0;
    std::vector<std::tuple<std::string, std::string, bool>> invitesAsked;
    std::vector<std::pair<std::string, bool>> trustAsked;
    std::vector<std::string> revokedMembers;
    std::vector<std::string> revokedInvites;
    std::vector<ZORVConfig> saved;
    int reloads = 0;
    int relaunches = 0;
    int copies = 0;
    int logReveals = 0;
    std::vector<std::filesystem::path> revealed;
    int installs = 0;
    int checks = 0;
    int quits = 0;

    // Writing a field tells nobody. Call this after the fields are set, so that a view reading the
    // model in its handler finds the new values.
    void publish() { Q_EMIT changed(); }

    Startup::Phase phase() const override { return phaseValue; }
    Startup::KeychainState keychain() const override { return keychainValue; }
    bool ghAvailable() const override { return gh; }
    std::optional<ApproverStatus> approver() const override { return approverValue; }
    std::vector<Invite> invites() const override { return inviteList; }
    std::vector<Member> members() const override { return memberList; }
    std::vector<ActivityEntry> activity() const override { return activityList; }
    std::optional<std::string> notice() const override { return noticeValue; }
    // An equal notice returns early without a signal, so a view that sets the same notice again
    // while handling changed() does not start a loop.
    void setNotice(std::optional<std::string> notice) override {
        if (notice == noticeValue) return;
        noticeValue = std::move(notice);
        publish();
    }
    ZORVConfig config() const override { return configValue; }
    bool configLoaded() const override { return loaded; }
    bool configUnreadable() const override { return unreadable; }
    bool needsRelaunch() const override { return relaunchNeeded; }
    std::filesystem::path supportDirectory() const override { return support; }
    bool hasFeed() const override { return feed; }
    Updater::State update() const override { return updateValue; }
    std::string installedLabel() const override { return installed; }
    bool canInstall() const override { return installable; }
    std::chrono::sys_seconds now() const override { return clock; }

    // Counted before the gate, so a test can see that a refresh has begun while it is still held.
    // It emits no change itself.
    QCoro::Task<void> refresh() override {
        ++refreshes;
        co_await gate.pass();
    }
    // Plays out both outcomes. Success adds a pending invite and a notice about the mail draft;
    // refusal adds no invite and puts the refusal text in the notice. Both publish once, after the
    // state is complete.
    QCoro::Task<bool> invite(std::string email, std::string githubLogin, bool trusted) override {
        invitesAsked.emplace_back(email, githubLogin, trusted);
        co_await gate.pass();
        if (inviteResult) {
            Invite created;
            // The request was added to invitesAsked above, so the first invite gets the id new-1,
            // not new-0.
            created.id = "new-" + std::to_string(invitesAsked.size());
            created.email = email;
            created.githubLogin = githubLogin;
            created.trusted = trusted;
            created.createdAt = clock;
            // With the default clock of 1767225600, the invite expires 172800 seconds later, at
            // 1767398400.
            created.expiresAt = clock + std::chrono::hours(48);
            inviteList.push_back(created);
            noticeValue = "Mail draft opened for " + email + ". Press Send in your mail app.";
        } else {
            noticeValue = refusal;
        }
        publish();
        // Returning a copy leaves the scripted result in place for the next call.
        const bool result = inviteResult;
        co_return result;
    }
    // This and the two member actions below record the request without waiting at the gate. They
    // leave the lists as they were, so a test that wants a view to show the outcome has to supply
    // the changed data itself.
    QCoro::Task<void> revokeInvite(std::string id) override {
        revokedInvites.push_back(id);
        co_return;
    }
    QCoro::Task<void> setTrusted(std::string memberID, bool trusted) override {
        trustAsked.emplace_back(memberID, trusted);
        co_return;
    }
    QCoro::Task<void> revokeMember(std::string id) override {
        revokedMembers.push_back(id);
        co_return;
    }
    // An empty saveAnswer means the save is accepted: the config becomes the current one and the
    // views are told. With messages in it, configValue stays as it was, though the attempt is
    // still kept in saved.
    QCoro::Task<std::vector<std::string>> saveConfig(ZORVConfig config) override {
        saved.push_back(config);
        co_await gate.pass();
        if (saveAnswer.empty()) {
            configValue = config;
            publish();
        }
        auto answer = saveAnswer;  // QCoro moves from what co_return names
        co_return answer;
    }
    // Answers with reloadAnswer alone; configValue is not touched, so a test that simulates a
    // changed file sets the new config itself.
    QCoro::Task<std::optional<std::string>> reloadConfig() override {
        ++reloads;
        co_await gate.pass();
        auto answer = reloadAnswer;
        co_return answer;
    }
    void relaunch() override { ++relaunches; }
    void copyAdminToken() override { ++copies; }
    void revealLog() override { ++logReveals; }
    void revealFile(const std::filesystem::path& file) override { revealed.push_back(file); }
    void installUpdate() override { ++installs; }
    void checkForUpdates() override { ++checks; }
    void quit() override { ++quits; }
};

// Sample people and activity.
inline Member member(std::string id, std::string login, std::string email, bool trusted = false) {
    Member m;
    m.id = std::move(id);
    m.githubLogin = std::move(login);
    m.email = std::move(email);
    m.trusted = trusted;
    return m;
}

// The creation time is counted back from the expiry, keeping the same 48 hours that
// FakeViewModel::invite gives. An invite expiring at clock + 48 h was therefore created exactly at
// clock.
inline Invite invite(std::string id, std::optional<std::string> login, std::string email,
                     std::chrono::sys_seconds expires, bool trusted = false) {
    Invite i;
    i.id = std::move(id);
    i.githubLogin = std::move(login);
    i.email = std::move(email);
    i.expiresAt = expires;
    i.createdAt = expires - std::chrono::hours(48);
    i.trusted = trusted;
    return i;
}

}  // namespace zorv::fake
