#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>
#include <QDBusConnection>

#include "ZORVService.h"

namespace zorv {

// Shows the owner each approval as a desktop notification (org.freedesktop.Notifications on the
// session bus): who asked, which pull request, as which account, which rules a trusted member passed,
// and the cheer. Posts only when the app runs from an app bundle.
class ApprovalNotifier final : public ApprovalObserver {
public:
    static constexpr std::size_t maxTitleCharacters = 120;
    static constexpr const char* soundName = "message-new-instant";

    // Posts on `bus`, or on the session bus of the moment when none is given.
    explicit ApprovalNotifier(bool runsFromBundle, std::optional<QDBusConnection> bus = std::nullopt);

    // Waits for the notification server's answer, at most NotificationPresenter::serverTimeout, and
    // ignores whatever it is.
    QCoro::Task<void> approved(ApprovalEvent event) override;

    // "Approved alice's PR octo/tools#12", or "Trusted approval for alice: PR octo/tools#12".
    static std::string title(const ApprovalEvent& event);
    // The pull request's title (its first 120 characters) in curly quotes, the approving account, the
    // rules passed when there are any, and the cheer.
    static std::string body(const ApprovalEvent& event);

private:
    bool runsFromBundle_;
    std::optional<QDBusConnection> bus_;
};

}  // namespace zorv
