#include "MailDraftMailer.h"

#include "InviteMail.h"

namespace zorv {

MailDraftMailer::MailDraftMailer(std::shared_ptr<InviteAddress> address, std::shared_ptr<Workspace> workspace)
    : address_(std::move(address)), workspace_(std::move(workspace)) {}

QCoro::Task<bool> MailDraftMailer::deliver(std::string to, std::string githubLogin, std::string secret,
                                           std::chrono::sys_seconds expiresAt) {
    const std::optional<std::string> base = address_->url();
    if (!base) co_return false;
    const std::optional<std::string> url = InviteMail::mailto(to, githubLogin, secret, *base, expiresAt);
    if (!url) co_return false;
    // The frame keeps the workspace: the listener may let go of this mailer while the draft opens.
    std::shared_ptr<Workspace> workspace = workspace_;
    QCoro::Task<bool> opening = workspace->open(*url);
    co_return co_await opening;
}

bool MailDraftMailer::canInvite() const { return address_->url().has_value(); }

}  // namespace zorv
