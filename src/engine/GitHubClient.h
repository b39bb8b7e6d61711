#pragma once

#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "PullRequestInfo.h"
#include "PullRequestLink.h"

namespace zorv {

// A comment on a pull request; its web address only when GitHub gave one that passed the check.
struct GitHubComment {
    std::optional<std::string> url;

    bool operator==(const GitHubComment&) const = default;
};

// The service's only door to GitHub. Every operation fails with GitHubError.
class GitHubClient {
public:
    virtual ~GitHubClient() = default;

    // The login of the account that approves.
    virtual QCoro::Task<std::string> approverLogin() = 0;
    virtual QCoro::Task<PullRequestInfo> pullRequest(PullRequestRef ref) = 0;
    // An approving review pinned to `commit`, so a push made meanwhile is not approved unseen.
    virtual QCoro::Task<void> approve(PullRequestRef ref, std::string commit) = 0;
    // The first issue comment by `login` whose body holds `marker`; nothing when there is none.
    virtual QCoro::Task<std::optional<GitHubComment>> findComment(PullRequestRef ref, std::string login,
                                                                  std::string marker) = 0;
    // Posts `body` as an issue comment on the pull request.
    virtual QCoro::Task<GitHubComment> comment(PullRequestRef ref, std::string body) = 0;
};

}  // namespace zorv
