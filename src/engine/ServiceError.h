#pragma once

#include <exception>
#include <string>
#include <variant>

#include "GitHubError.h"
#include "PullRequestLinkError.h"

namespace zorv {

// The error of every service operation. Equality compares case and payload.
struct ServiceError : std::exception {
    struct InvalidLink {
        PullRequestLinkError error;
        bool operator==(const InvalidLink&) const = default;
    };
    struct RateLimited {
        int retryAfter;  // whole seconds, at least 1
        bool operator==(const RateLimited&) const = default;
    };
    struct GitHub {
        GitHubError error;
        bool operator==(const GitHub&) const = default;
    };
    enum class Simple {
        invalidEmail,
        invalidGitHubLogin,
        invalidInvite,
        unauthorized,
        memberNeedsReinvite,
        repositoryNotAllowed,
        busy,
        storage,
    };

    using Value = std::variant<InvalidLink, RateLimited, GitHub, Simple>;
    Value value;

    ServiceError(Value v) : value(std::move(v)) {}                   // NOLINT: implicit on purpose
    ServiceError(Simple s) : value(s) {}                             // NOLINT
    ServiceError(PullRequestLinkError e) : value(InvalidLink{e}) {}  // NOLINT
    ServiceError(GitHubError e) : value(GitHub{e}) {}                // NOLINT

    static ServiceError rateLimited(int retryAfter) { return ServiceError(RateLimited{retryAfter}); }

    // The outcome code the audit log records for this error.
    std::string auditCode() const;

    const std::string& message() const noexcept {
        static const std::string text = "service error";
        return text;
    }
    const char* what() const noexcept override { return message().c_str(); }

    friend bool operator==(const ServiceError& a, const ServiceError& b) { return a.value == b.value; }
};

}  // namespace zorv
