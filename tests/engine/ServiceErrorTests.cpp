/*
 * Fixes the short codes that errors leave in the audit log, and what makes two service errors
 * equal. ServiceError wraps link errors, GitHub errors, a rate limit with its waiting time, and
 * plain cases.
 */
#include "ServiceError.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(ServiceError, AuditCodes) {
    using S = ServiceError::Simple;
    // A link error gives one code whichever rule was broken. GitHub errors give "github_" plus the
    // case name, except notAuthenticated, which has a code of its own; the seconds of a rate limit
    // are left out.
    const std::pair<ServiceError, const char*> cases[] = {
        {PullRequestLinkError(PullRequestLinkError::Case::badOwner), "invalid_pr_link"},
        {ServiceError::rateLimited(7), "rate_limited"},
        {GitHubError::notAuthenticated, "gh_not_authenticated"},
        {GitHubError::timedOut, "github_timedOut"},
        {GitHubError::ghMissing, "github_ghMissing"},
        {GitHubError::cannotRun, "github_cannotRun"},
        {GitHubError::notFound, "github_notFound"},
        {GitHubError::unexpectedAnswer, "github_unexpectedAnswer"},
        {GitHubError::failed, "github_failed"},
        {S::invalidEmail, "invalid_email"},
        {S::invalidGitHubLogin, "invalid_github_login"},
        {S::invalidInvite, "invalid_invite"},
        {S::unauthorized, "unauthorized"},
        {S::memberNeedsReinvite, "member_needs_reinvite"},
        {S::repositoryNotAllowed, "repository_not_allowed"},
        {S::busy, "busy"},
        {S::storage, "storage"},
    };
    for (const auto& [error, code] : cases) EXPECT_EQ(error.auditCode(), code);
}

TEST(ServiceError, EqualityComparesPayload) {
    EXPECT_EQ(ServiceError::rateLimited(3), ServiceError::rateLimited(3));
    // The waiting time counts in the comparison although it does not show in the audit code.
    EXPECT_FALSE(ServiceError::rateLimited(3) == ServiceError::rateLimited(4));
    EXPECT_FALSE(ServiceError(GitHubError::failed) == ServiceError(GitHubError::notFound));
}
