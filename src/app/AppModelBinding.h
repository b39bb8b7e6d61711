/*
 * Declares the production side of ViewModel as a thin layer whose only state is a reference to the
 * model. Getters return values instead of references, so callers hold no pointer into the model,
 * and the coroutine actions take their strings and configuration by value, so a suspended task
 * doesn't depend on the caller's variables.
 */
#pragma once

#include "AppModel.h"
#include "Updater.h"
#include "ViewModel.h"

namespace zorv {

// The views' model over the running app's: reads its fields, the start-up controller's and the
// updater's, forwards every change as `changed`, and calls its owner actions.
class AppModelBinding : public ViewModel {
    Q_OBJECT
public:
    // The model must outlive the binding. `parent` is the usual Qt owner and has no part in the
    // model's lifetime.
    explicit AppModelBinding(AppModel& model, QObject* parent = nullptr);

    Startup::Phase phase() const override;
    Startup::KeychainState keychain() const override;
    bool ghAvailable() const override;
    std::optional<ApproverStatus> approver() const override;
    std::vector<Invite> invites() const override;
    std::vector<Member> members() const override;
    std::vector<ActivityEntry> activity() const override;
    std::optional<std::string> notice() const override;
    // The one setter among the getters: a view can replace the notice it shows, and an empty
    // optional is passed on as it is.
    void setNotice(std::optional<std::string> notice) override;

    ZORVConfig config() const override;
    bool configLoaded() const override;
    bool configUnreadable() const override;
    bool needsRelaunch() const override;
    std::filesystem::path supportDirectory() const override;

    bool hasFeed() const override;
    Updater::State update() const override;
    std::string installedLabel() const override;
    bool canInstall() const override;

    QCoro::Task<void> refresh() override;
    QCoro::Task<bool> invite(std::string email, std::string githubLogin, bool trusted) override;
    QCoro::Task<void> revokeInvite(std::string id) override;
    QCoro::Task<void> setTrusted(std::string memberID, bool trusted) override;
    QCoro::Task<void> revokeMember(std::string id) override;
    QCoro::Task<std::vector<std::string>> saveConfig(ZORVConfig config) override;
    QCoro::Task<std::optional<std::string>> reloadConfig() override;
    void relaunch() override;
    void copyAdminToken() override;
    void revealLog() override;
    void revealFile(const std::filesystem::path& file) override;
    void installUpdate() override;
    void checkForUpdates() override;
    void quit() override;

private:
    // Borrowed, not owned. The getters and actions go through it without a check, so it has to
    // stay valid until the binding is gone.
    AppModel& model_;
};

}  // namespace zorv
