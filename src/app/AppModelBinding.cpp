/*
 * Puts the running model behind the interface the views are written against. Reads go to the
 * model, its start-up controller or its updater at the moment of the call; nothing is cached here,
 * so a view that reads again after `changed` gets the current value. Actions travel the other way,
 * and those that take time return the model's own task for the caller to await.
 */
#include "AppModelBinding.h"

#include <QCoreApplication>

#include "Detach.h"
#include "Updater.h"

namespace zorv {

AppModelBinding::AppModelBinding(AppModel& model, QObject* parent) : ViewModel(parent), model_(model) {
    // One slot without arguments serves four signals, so `changed` doesn't say what changed and a
    // view has to read again whatever it shows. Passing `this` as the context drops the
    // connections when the binding is destroyed, so the captured pointer can't dangle.
    const auto forward = [this] { Q_EMIT changed(); };
    connect(&model_, &AppModel::changed, this, forward);
    // The controller and the updater are looked up once for the connections but again in each
    // getter, so the model must keep the same two objects while the binding lives.
    connect(model_.startup(), &Startup::phaseChanged, this, forward);
    connect(model_.startup(), &Startup::keychainChanged, this, forward);
    connect(model_.updater(), &Updater::stateChanged, this, forward);
}

Startup::Phase AppModelBinding::phase() const { return model_.startup()->phase(); }
Startup::KeychainState AppModelBinding::keychain() const { return model_.startup()->keychain(); }
bool AppModelBinding::ghAvailable() const { return model_.ghAvailable(); }
std::optional<ApproverStatus> AppModelBinding::approver() const { return model_.approver(); }
// The lists come back by value: a view iterates over its own copy, which a later refresh can't
// alter.
std::vector<Invite> AppModelBinding::invites() const { return model_.invites(); }
std::vector<Member> AppModelBinding::members() const { return model_.members(); }
std::vector<ActivityEntry> AppModelBinding::activity() const { return model_.activity(); }
std::optional<std::string> AppModelBinding::notice() const { return model_.notice(); }
void AppModelBinding::setNotice(std::optional<std::string> notice) { model_.setNotice(std::move(notice)); }

ZORVConfig AppModelBinding::config() const { return model_.config(); }
bool AppModelBinding::configLoaded() const { return model_.configLoaded(); }
bool AppModelBinding::configUnreadable() const { return model_.configUnreadable(); }
bool AppModelBinding::needsRelaunch() const { return model_.needsRelaunch(); }
std::filesystem::path AppModelBinding::supportDirectory() const { return model_.environment().supportDirectory; }

bool AppModelBinding::hasFeed() const { return model_.updater()->hasFeed(); }
Updater::State AppModelBinding::update() const { return model_.updater()->state(); }
std::string AppModelBinding::installedLabel() const { return model_.updater()->installed().label(); }
bool AppModelBinding::canInstall() const { return model_.updater()->canInstall(); }

QCoro::Task<void> AppModelBinding::refresh() { return model_.refresh(); }
// Not a coroutine itself: the strings are moved on and the model's task is returned, so no second
// frame waits here.
QCoro::Task<bool> AppModelBinding::invite(std::string email, std::string githubLogin, bool trusted) {
    return model_.invite(std::move(email), std::move(githubLogin), trusted);
}
QCoro::Task<void> AppModelBinding::revokeInvite(std::string id) { return model_.revokeInvite(std::move(id)); }
QCoro::Task<void> AppModelBinding::setTrusted(std::string memberID, bool trusted) {
    return model_.setTrusted(std::move(memberID), trusted);
}
QCoro::Task<void> AppModelBinding::revokeMember(std::string id) { return model_.revokeMember(std::move(id)); }
QCoro::Task<std::vector<std::string>> AppModelBinding::saveConfig(ZORVConfig config) {
    return model_.saveConfig(std::move(config));
}
QCoro::Task<std::optional<std::string>> AppModelBinding::reloadConfig() { return model_.reloadConfig(); }
void AppModelBinding::relaunch() { model_.relaunch(); }
void AppModelBinding::copyAdminToken() { model_.copyAdminToken(); }
void AppModelBinding::revealLog() { model_.revealLog(); }

void AppModelBinding::revealFile(const std::filesystem::path& file) {
    // Without a workspace in the environment the request is dropped silently.
    if (!model_.environment().workspace) return;
    model_.reveal(file);
}

void AppModelBinding::installUpdate() { model_.updater()->install(); }
void AppModelBinding::checkForUpdates() {
    // An empty optional means there is no check to run. Otherwise nobody awaits the task, so it is
    // detached, and the views learn of state changes through the updater's signal.
    if (std::optional<QCoro::Task<>> checking = model_.updater()->check(false)) detach(std::move(*checking));
}

void AppModelBinding::quit() {
    // A terminate hook in the environment replaces Qt's quit; the two are not both called.
    if (model_.environment().terminate)
        model_.environment().terminate();
    else
        QCoreApplication::quit();
}

}  // namespace zorv
