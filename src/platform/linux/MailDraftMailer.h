#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "InviteAddress.h"
#include "InviteMailer.h"
#include "Workspace.h"

namespace zorv {

// The app sends no e-mail: an invite becomes a draft in the owner's mail client, which the owner sends.
// Reads the shared address for every invite, so a changed public address holds for the next one.
class MailDraftMailer final : public InviteMailer {
public:
    MailDraftMailer(std::shared_ptr<InviteAddress> address, std::shared_ptr<Workspace> workspace);

    // True when the mail client took the draft; false without an address, without a mailto URL, or
    // when no client opened it. The invite stands either way.
    QCoro::Task<bool> deliver(std::string to, std::string githubLogin, std::string secret,
                              std::chrono::sys_seconds expiresAt) override;
    // True when an invite address is set.
    bool canInvite() const override;

    const std::shared_ptr<InviteAddress>& address() const { return address_; }

private:
    std::shared_ptr<InviteAddress> address_;
    std::shared_ptr<Workspace> workspace_;
};

}  // namespace zorv
