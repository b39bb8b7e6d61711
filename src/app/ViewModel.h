#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QCoro/QCoroTask>

#include "ActivityEntry.h"
#include "StateFile.h"
#include "Startup.h"
#include "Updater.h"
#include "ZORVConfig.h"
#include "ZORVService.h"

namespace zorv {

// The notices of an invite refused for what one field of the invite form holds; the form puts the focus
// back in that field.
inline const std::string invalidEmailNotice = "That is not an email address ZORV will invite.";
inline const std::string invalidGitHubLoginNotice =
    "That is not a GitHub login (letters, digits and hyphens, up to 39).";

// What the tray, the popover and the settings window read and call. The running app binds it to the
// app model; tests and the screenshot tool drive a scripted one. `changed` fires after any observed
// field took a different value, so views redraw from the getters.
class ViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ViewModel() override = default;

    virtual Startup::Phase phase() const = 0;
    virtual Startup::KeychainState keychain() const = 0;
    virtual bool ghAvailable() const = 0;
    virtual std::optional<ApproverStatus> approver() const = 0;
    virtual std::vector<Invite> invites() const = 0;
    virtual std::vector<Member> members() const = 0;
    virtual std::vector<ActivityEntry> activity() const = 0;
    virtual std::optional<std::string> notice() const = 0;
    virtual void setNotice(std::optional<std::string> notice) = 0;

    virtual ZORVConfig config() const = 0;
    virtual bool configLoaded() const = 0;
    virtual bool configUnreadable() const = 0;
    virtual bool needsRelaunch() const = 0;
    virtual std::filesystem::path supportDirectory() const = 0;

    virtual bool hasFeed() const = 0;
    virtual Updater::State update() const = 0;
    virtual std::string installedLabel() const = 0;
    virtual bool canInstall() const = 0;

    virtual QCoro::Task<void> refresh() = 0;
    virtual QCoro::Task<bool> invite(std::string email, std::string githubLogin, bool trusted) = 0;
    virtual QCoro::Task<void> revokeInvite(std::string id) = 0;
    virtual QCoro::Task<void> setTrusted(std::string memberID, bool trusted) = 0;
    virtual QCoro::Task<void> revokeMember(std::string id) = 0;
    virtual QCoro::Task<std::vector<std::string>> saveConfig(ZORVConfig config) = 0;
    virtual QCoro::Task<std::optional<std::string>> reloadConfig() = 0;
    virtual void relaunch() = 0;
    virtual void copyAdminToken() = 0;
    virtual void revealLog() = 0;
    // Opens a file-manager window with this file selected, whether or not it exists.
    virtual void revealFile(const std::filesystem::path& file) = 0;
    virtual void installUpdate() = 0;
    virtual void checkForUpdates() = 0;
    virtual void quit() = 0;

    // The clock of the people lists (pending invites, expiry texts).
    virtual std::chrono::sys_seconds now() const {
        return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    }

Q_SIGNALS:
    void changed();
};

}  // namespace zorv
