#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandRunner.h"
#include "GitHubClient.h"
#include "GitHubError.h"

namespace zorv {

// GitHubClient through the owner's logged-in `gh`: no GitHub token ever passes through this system. Each
// call is one fixed argument list whose values were validated first, and whose answer is validated after.
class GitHubCLI final : public GitHubClient {
public:
    // Homebrew's Linux prefix first, then a local install, then the distribution's package.
    static constexpr std::array<std::string_view, 3> searchPaths{"/home/linuxbrew/.linuxbrew/bin/gh",
                                                                 "/usr/local/bin/gh", "/usr/bin/gh"};
    // The PATH every gh run gets, after the executable's own folder when that is not already in it.
    static constexpr std::string_view basePath = "/usr/bin:/bin:/usr/sbin:/sbin";
    // The PATH of a gh run with that executable (or none).
    static std::string pathFor(const std::optional<std::string>& executable);
    // Longest comment address accepted, in bytes.
    static constexpr std::size_t maxCommentLinkLength = 300;
    // The fields gh pr view is asked for; PullRequestInfo::decode reads them.
    static constexpr std::string_view pullRequestFields =
        "number,title,state,isDraft,author,reviewDecision,reviewRequests,latestReviews,headRefOid,"
        "statusCheckRollup,url,changedFiles,additions,deletions";

    // With an executable path, only that file is considered (a path that is not executable is not followed
    // by a search); without one, `searchPaths` in order. The parent environment is the app's own.
    GitHubCLI(std::shared_ptr<CommandRunner> runner, std::optional<std::string> executablePath,
              CommandEnvironment parentEnvironment, std::chrono::duration<double> timeout);
    // The same, searching `candidates` in place of `searchPaths` (tests have a gh in /usr/bin they must not find).
    GitHubCLI(std::shared_ptr<CommandRunner> runner, std::optional<std::string> executablePath,
              CommandEnvironment parentEnvironment, std::chrono::duration<double> timeout,
              std::vector<std::string> candidates);

    bool isAvailable() const { return executable_.has_value(); }
    const std::optional<std::string>& executable() const { return executable_; }
    std::chrono::duration<double> timeout() const { return timeout_; }

    // The complete environment of every gh run; nothing else of the parent's reaches gh.
    CommandEnvironment environment() const;

    // gh's error output to one of GitHubError's cases.
    static GitHubError classify(std::string_view stderrText);
    // The trimmed address when it is a plain https address on the GitHub web host of at most 300 bytes.
    static std::optional<std::string> commentLink(std::string_view text);

    QCoro::Task<std::string> approverLogin() override;
    QCoro::Task<PullRequestInfo> pullRequest(PullRequestRef ref) override;
    QCoro::Task<void> approve(PullRequestRef ref, std::string commit) override;
    QCoro::Task<std::optional<GitHubComment>> findComment(PullRequestRef ref, std::string login,
                                                          std::string marker) override;
    QCoro::Task<GitHubComment> comment(PullRequestRef ref, std::string body) override;

private:
    QCoro::Task<std::string> gh(std::vector<std::string> arguments) const;

    std::shared_ptr<CommandRunner> runner_;
    std::optional<std::string> executable_;
    CommandEnvironment parentEnvironment_;
    std::chrono::duration<double> timeout_;
};

}  // namespace zorv
