/*
 * Maps each service error to the short code for the audit log by visiting the variant that holds
 * it.
 */
#include "ServiceError.h"

namespace zorv {

std::string ServiceError::auditCode() const {
    struct Visitor {
        std::string operator()(const InvalidLink&) const { return "invalid_pr_link"; }
        std::string operator()(const RateLimited&) const { return "rate_limited"; }
        std::string operator()(const GitHub& g) const {
            // A missing sign-in has a code of its own; any other GitHub error becomes "github_"
            // followed by its message.
            if (g.error == GitHubError::notAuthenticated) return "gh_not_authenticated";
            return "github_" + std::string(g.error.message());
        }
        std::string operator()(Simple s) const {
            switch (s) {
            case Simple::invalidEmail:
                return "invalid_email";
            case Simple::invalidGitHubLogin:
                return "invalid_github_login";
            case Simple::invalidInvite:
                return "invalid_invite";
            case Simple::unauthorized:
                return "unauthorized";
            case Simple::memberNeedsReinvite:
                return "member_needs_reinvite";
            case Simple::repositoryNotAllowed:
                return "repository_not_allowed";
            case Simple::busy:
                return "busy";
            case Simple::storage:
                return "storage";
            }
            // Reached only if s holds none of the listed values.
            return "storage";
        }
    };
    // std::visit needs an overload for each alternative, so a new one in Value does not compile
    // until Visitor gives it a code.
    return std::visit(Visitor{}, value);
}

}  // namespace zorv
