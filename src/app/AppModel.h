#pragma once

// The app without its widgets: launch, the start-up phases, owner actions and what the views show.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "ActivityEntry.h"
#include "AdminCredential.h"
#include "AuditLog.h"
#include "CommandRunner.h"
#include "GitHubClient.h"
#include "HTTPServer.h"
#include "InviteAddress.h"
#include "InviteMailer.h"
#include "NotificationPresenter.h"
#include "RunningCopy.h"
#include "SecretStore.h"
#include "StateFile.h"
#include "Startup.h"
#include "Workspace.h"
#include "ZORVConfig.h"
#include "ZORVService.h"

namespace zorv {

class Updater;

// The app's one controller: every view reads it and every owner action goes through it. Lives on the
// main thread. `changed` fires after any observed field took a different value, never for the same
// one. Owner actions never throw: they report in `notice`, in their result, or, for the launch, in the
// failed start-up phase.
class AppModel : public QObject {
    Q_OBJECT

public:
    // How one GitHub client was made at launch: the client and whether gh was found.
    struct GitHubAccess {
        std::shared_ptr<GitHubClient> client;
        bool available = false;
    };

    // Everything the model takes from the system: main composes the running app's; tests replace parts.
    struct Environment {
        // Also holds the single-instance lock.
        std::filesystem::path supportDirectory;
        // The app bundle this copy runs from; absent for an executable anywhere else (a development build).
        std::optional<std::filesystem::path> bundle;
        // This copy's CFBundleVersion, written into the lock file for a second copy to quote.
        std::optional<std::string> build;
        CommandEnvironment processEnvironment;
        std::shared_ptr<Workspace> workspace;
        std::function<std::shared_ptr<SecretStore>()> makeSecrets;
        std::function<GitHubAccess(const ZORVConfig&)> makeGitHub;
        // False only in tests: the service keeps its state in memory and writes no state.json.
        bool stateFile = true;
        std::chrono::milliseconds keychainGrace{3000};
        std::chrono::milliseconds watchdogDelay{20000};
        std::chrono::milliseconds clipboardDelay{30000};
        // The service's clock; the system clock when empty.
        std::function<std::chrono::system_clock::time_point()> now;
        // Measures the pause between approver questions.
        std::function<std::chrono::steady_clock::time_point()> uptime;
        // Starts a program that outlives this process; false when it could not be started.
        std::function<bool(const std::string&, const std::vector<std::string>&)> startDetached;
        // Ends the app.
        std::function<void()> terminate;
        // Takes the single-instance lock of a support folder (which exists) for this copy of `build`: the
        // other copy holding it, when there is one. Throws std::runtime_error, with a sentence naming the
        // lock, when no check is possible.
        std::function<std::optional<RunningCopy>(const std::filesystem::path& supportFolder,
                                                 const std::optional<std::string>& build)>
            claimLock;
        // Whom the service tells about each approval; notifications are shown only from an app bundle.
        std::function<std::shared_ptr<ApprovalObserver>(bool runsFromBundle)> makeObserver;
        // How an invite reaches its recipient, through the workspace, at the address of the moment.
        std::function<std::shared_ptr<InviteMailer>(std::shared_ptr<InviteAddress>, std::shared_ptr<Workspace>)>
            makeMailer;
    };

    // How long the approver question is answered from the last time.
    static constexpr std::chrono::seconds approverInterval{10};
    static constexpr std::int64_t auditLogBytes = 5'242'880;
    static constexpr std::chrono::seconds gitHubTimeout{30};
    // The pasteboard type by which clipboard managers recognise concealed content, and its value.
    static constexpr const char* concealedType = "x-kde-passwordManagerHint";
    static constexpr const char* concealedValue = "secret";

    explicit AppModel(Environment environment, QObject* parent = nullptr);
    ~AppModel() override;

    // The folder "ZORV" in $XDG_DATA_HOME (or ~/.local/share), computed once.
    static const std::filesystem::path& supportDirectory();
    static std::string runningCopyMessage(std::int64_t pid, const std::optional<std::string>& build);

    const Environment& environment() const { return environment_; }

    Startup* startup() const { return startup_; }
    Updater* updater() const { return updater_; }
    bool ghAvailable() const { return ghAvailable_; }
    const std::optional<ApproverStatus>& approver() const { return approver_; }
    const std::vector<Invite>& invites() const { return invites_; }
    const std::vector<Member>& members() const { return members_; }
    const std::vector<ActivityEntry>& activity() const { return activity_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // The views' Dismiss buttons set it absent; owner actions replace it.
    void setNotice(std::optional<std::string> notice);
    const ZORVConfig& config() const { return config_; }
    const ZORVConfig& launchedConfig() const { return launchedConfig_; }
    bool configUnreadable() const { return configUnreadable_; }
    bool configLoaded() const { return configLoaded_; }
    const std::shared_ptr<InviteAddress>& inviteAddress() const { return inviteAddress_; }
    NotificationPresenter* presenter() const { return presenter_; }
    // The started listeners, public first.
    const std::vector<HTTPServer*>& servers() const { return servers_; }
    const std::shared_ptr<ZORVService>& service() const { return service_; }
    // When the approver status was last asked.
    const std::optional<std::chrono::steady_clock::time_point>& approverCheckedAt() const { return approverCheckedAt_; }

    // The one-time launch; returns when start-up has ended, running or failed. A second call returns at once.
    QCoro::Task<void> start();

    // Fresh lists from the service; the approver is asked at most every 10 seconds.
    QCoro::Task<void> refresh();
    // True when the invite was created, whether or not its mail draft opened.
    QCoro::Task<bool> invite(std::string email, std::string githubLogin, bool trusted);
    QCoro::Task<void> revokeInvite(std::string id);
    QCoro::Task<void> setTrusted(std::string memberID, bool trusted);
    QCoro::Task<void> revokeMember(std::string id);
    // The texts the configuration form shows; empty when the configuration was saved and applied.
    QCoro::Task<std::vector<std::string>> saveConfig(ZORVConfig config);
    // Revert: loads config.json again; a text when it could not.
    QCoro::Task<std::optional<std::string>> reloadConfig();
    // A saved change waits for a relaunch: a port, the admin API switch or the gh path.
    bool needsRelaunch() const;
    void relaunch();
    void copyAdminToken();
    void revealLog();
    // Opens a file-manager window with this file selected; nobody awaits it.
    void reveal(const std::filesystem::path& file);

Q_SIGNALS:
    void changed();

private:
    // What config.json on disk holds now.
    struct DiskConfig {
        enum class Case { read, missing, unreadable };
        Case value = Case::missing;
        ZORVConfig config;
    };

    static QCoro::Task<ListenerPorts> startListenersOf(QPointer<AppModel> model, std::shared_ptr<ZORVService> service,
                                                       std::shared_ptr<AdminCredential> admin,
                                                       std::shared_ptr<AuditLog> audit);
    QCoro::Task<ListenerPorts> startListeners(std::shared_ptr<ZORVService> service,
                                              std::shared_ptr<AdminCredential> admin, std::shared_ptr<AuditLog> audit);
    static std::string describeFailure(std::exception_ptr error);
    // The single-instance sentence when another copy holds the support folder's lock; otherwise this
    // copy now holds it. Throws std::runtime_error when the lock cannot be taken.
    std::optional<std::string> otherRunningCopy() const;
    static DiskConfig configOnDisk(const std::filesystem::path& file);
    void apply(const ZORVConfig& config);
    bool isStarting() const;
    std::filesystem::path configFile() const;

    // Stores an observed field's new value; true, after `changed`, when it differs from the old one.
    template <typename T>
    bool assign(T& field, T value);
    void setConfig(ZORVConfig value);
    void setLaunchedConfig(ZORVConfig value);
    void setConfigLoaded(bool value);
    void updateNeedsRelaunch();

    Environment environment_;
    Startup* startup_;
    bool ghAvailable_ = true;
    std::optional<ApproverStatus> approver_;
    std::vector<Invite> invites_;
    std::vector<Member> members_;
    std::vector<ActivityEntry> activity_;
    std::optional<std::string> notice_;
    Updater* updater_ = nullptr;
    ZORVConfig config_;
    ZORVConfig launchedConfig_;
    bool configUnreadable_ = false;
    std::shared_ptr<ZORVService> service_;
    std::vector<HTTPServer*> servers_;
    bool configLoaded_ = false;
    std::shared_ptr<InviteAddress> inviteAddress_;
    bool startRequested_ = false;
    NotificationPresenter* presenter_;
    std::optional<std::chrono::steady_clock::time_point> approverCheckedAt_;
    bool needsRelaunch_ = false;
};

}  // namespace zorv
