#include "AppModelBinding.h"

#include <QCoreApplication>

#include "Detach.h"
#include "Updater.h"

namespace zorv {

namespace {

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// Nobody awaits a reveal; the frame keeps the workspace alive until it is done.
QCoro::Task<void> revealKeeping(std::shared_ptr<Workspace> workspace, std::filesystem::path file) {
    QCoro::Task<void> revealing = workspace->reveal(std::move(file));
    co_await revealing;
}

}  // namespace

AppModelBinding::AppModelBinding(AppModel& model, QObject* parent) : ViewModel(parent), model_(model) {
    const auto forward = [this] { Q_EMIT changed(); };
    for (auto signal : {&AppModel::ghAvailableChanged, &AppModel::approverChanged, &AppModel::invitesChanged,
                        &AppModel::membersChanged, &AppModel::activityChanged, &AppModel::noticeChanged,
                        &AppModel::configChanged, &AppModel::launchedConfigChanged, &AppModel::configUnreadableChanged,
                        &AppModel::configLoadedChanged, &AppModel::needsRelaunchChanged})
        connect(&model_, signal, this, forward);
    connect(model_.startup(), &Startup::phaseChanged, this, forward);
    connect(model_.startup(), &Startup::keychainChanged, this, forward);
    connect(model_.updater(), &Updater::stateChanged, this, forward);
}

PhaseState AppModelBinding::phaseOf(const Startup::Phase& phase) {
    return std::visit(
        Overloaded{
            [](const Startup::Phase::Starting& s) { return PhaseState::starting(std::string(waitingFor(s.step))); },
            [](const Startup::Phase::Stalled& s) { return PhaseState::stalled(std::string(waitingFor(s.step))); },
            [](const Startup::Phase::Running& r) { return PhaseState::running(r.port, r.adminPort); },
            [](const Startup::Phase::Failed& f) { return PhaseState::failed(f.message); },
        },
        phase.value);
}

KeychainView AppModelBinding::keychainOf(const Startup::KeychainState& state) {
    using S = Startup::KeychainState;
    return std::visit(Overloaded{
                          [](const S::Loading&) {
                              return KeychainView{KeychainView::Kind::loading, {}};
                          },
                          [](const S::Waiting&) {
                              return KeychainView{KeychainView::Kind::waiting, {}};
                          },
                          [](const S::Ready&) {
                              return KeychainView{KeychainView::Kind::ready, {}};
                          },
                          [](const S::Notice& n) {
                              return KeychainView{KeychainView::Kind::notice, n.text};
                          },
                      },
                      state.value);
}

UpdateView AppModelBinding::updateOf(const Updater::State& state) {
    using S = Updater::State;
    return std::visit(Overloaded{
                          [](const S::Idle&) { return UpdateView::of(UpdateView::Kind::idle); },
                          [](const S::Checking&) { return UpdateView::of(UpdateView::Kind::checking); },
                          [](const S::UpToDate&) { return UpdateView::of(UpdateView::Kind::upToDate); },
                          [](const S::Available& a) { return UpdateView::available(a.release.build); },
                          [](const S::Installing& i) { return UpdateView::installing(i.progress); },
                          [](const S::Failed& f) { return UpdateView::failed(f.failure.summary, f.failure.detail); },
                      },
                      state.value);
}

PhaseState AppModelBinding::phase() const { return phaseOf(model_.startup()->phase()); }
KeychainView AppModelBinding::keychain() const { return keychainOf(model_.startup()->keychain()); }
bool AppModelBinding::ghAvailable() const { return model_.ghAvailable(); }
std::optional<ApproverStatus> AppModelBinding::approver() const { return model_.approver(); }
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
UpdateView AppModelBinding::update() const { return updateOf(model_.updater()->state()); }
std::string AppModelBinding::installedLabel() const { return model_.updater()->installed().label(); }
bool AppModelBinding::canInstall() const { return model_.updater()->canInstall(); }

QCoro::Task<void> AppModelBinding::refresh() { return model_.refresh(); }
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
    if (!model_.environment().workspace) return;
    [[maybe_unused]] auto revealing = revealKeeping(model_.environment().workspace, file);
}

void AppModelBinding::installUpdate() { model_.updater()->install(); }
void AppModelBinding::checkForUpdates() {
    if (std::optional<QCoro::Task<>> checking = model_.updater()->check(false)) detach(std::move(*checking));
}

void AppModelBinding::quit() {
    if (model_.environment().terminate)
        model_.environment().terminate();
    else
        QCoreApplication::quit();
}

}  // namespace zorv
