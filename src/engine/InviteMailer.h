#pragma once

#include <chrono>
#include <string>

#include <QCoro/QCoroTask>

namespace zorv {

// How an invite made over the admin API reaches the person it is for. The secret is handed only to
// this; it never appears in an API answer.
class InviteMailer {
public:
    virtual ~InviteMailer() = default;

    // True when the invite was handed on (the app opens an e-mail draft). Answers false rather than
    // failing.
    virtual QCoro::Task<bool> deliver(std::string to, std::string githubLogin, std::string secret,
                                      std::chrono::sys_seconds expiresAt) = 0;

    // False when invites cannot be sent at all, so the API refuses before anything is created.
    virtual bool canInvite() const { return true; }
};

}  // namespace zorv
