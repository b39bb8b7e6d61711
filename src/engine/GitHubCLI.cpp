/*
 * Carries out GitHub operations by running the `gh` executable as a child process and reading its
 * output. The executable is looked up once, at construction, and the same fixed environment is
 * built for each run. Operations on a pull request check their values first, build an argument
 * list and pass it to one shared coroutine, which turns a failed run into a GitHubError and a
 * successful one into plain output. Each operation that returns data then checks or decodes that
 * output before handing it on.
 */
#include "GitHubCLI.h"

#include "Files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RefusalComment.h"
#include "UnicodeText.h"

namespace zorv {

namespace {

const std::string host = ZORV_GITHUB_HOST;

// "/usr/local/bin/gh" gives "/usr/local/bin", "/gh" gives "/", and a bare "gh" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string userHomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null. pw_dir points
    // into `buffer`, so it is copied into the returned string before the buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

// A variable that is set but empty counts as unset, so an empty HOME falls back to the account's
// home folder.
std::optional<std::string> nonEmpty(const CommandEnvironment& environment, const std::string& name) {
    const auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Link parts come validated from the parser, but a reference can be made by hand: check them again
// right before they become arguments.
void requireValid(const PullRequestRef& ref) {
    if (!PullRequestLink::isValidOwner(ref.owner) || !PullRequestLink::isValidRepo(ref.repo) ||
        !PullRequestLink::isValidNumber(std::to_string(ref.number))) {
        throw GitHubError::unexpectedAnswer;
    }
}

std::string repoPath(const PullRequestRef& ref) { return "repos/" + ref.owner + "/" + ref.repo; }

}  // namespace

GitHubCLI::GitHubCLI(std::shared_ptr<CommandRunner> runner, std::optional<std::string> executablePath,
                     CommandEnvironment parentEnvironment, std::chrono::duration<double> timeout)
    : GitHubCLI(std::move(runner), std::move(executablePath), std::move(parentEnvironment), timeout,
                std::vector<std::string>(searchPaths.begin(), searchPaths.end())) {}

GitHubCLI::GitHubCLI(std::shared_ptr<CommandRunner> runner, std::optional<std::string> executablePath,
                     CommandEnvironment parentEnvironment, std::chrono::duration<double> timeout,
                     std::vector<std::string> candidates)
    : runner_(std::move(runner)), parentEnvironment_(std::move(parentEnvironment)), timeout_(timeout) {
    // An explicit path replaces the whole list. If no candidate is executable, executable_ stays
    // empty and each operation that reaches gh() fails with ghMissing; a gh installed later is not
    // noticed by this object.
    if (executablePath) candidates = {*executablePath};
    for (const std::string& candidate : candidates) {
        if (Files::isExecutableFile(candidate)) {
            executable_ = candidate;
            break;
        }
    }
}

// For "/usr/local/bin/gh" the result is "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"; for
// "/usr/bin/gh" it is basePath unchanged, since that folder is already in it.
std::string GitHubCLI::pathFor(const std::optional<std::string>& executable) {
    std::string path(basePath);
    if (executable) {
        const std::string folder = folderOf(*executable);
        if (folder != "/usr/bin" && folder != "/bin" && folder != "/usr/sbin" && folder != "/sbin") {
            path = folder + ":" + path;
        }
    }
    return path;
}

CommandEnvironment GitHubCLI::environment() const {
    CommandEnvironment environment{
        {"PATH", pathFor(executable_)},
        {"HOME", nonEmpty(parentEnvironment_, "HOME").value_or(userHomeFolder())},
        {"GH_HOST", host},
        {"GH_PROMPT_DISABLED", "1"},
        {"GH_NO_UPDATE_NOTIFIER", "1"},
        {"GH_NO_EXTENSION_UPDATE_NOTIFIER", "1"},
        {"GH_SPINNER_DISABLED", "1"},
        {"NO_COLOR", "1"},
        {"LC_ALL", "C"},
    };
    // gh looks for its configuration, and so its login, under these folders before it tries HOME.
    // Without them, an owner who moved the configuration would appear logged out.
    for (const char* name : {"GH_CONFIG_DIR", "XDG_CONFIG_HOME"}) {
        if (auto value = nonEmpty(parentEnvironment_, name)) environment[name] = *value;
    }
    return environment;
}

GitHubError GitHubCLI::classify(std::string_view stderrText) {
    // The text is lowercased once, so the phrases below must be written in lower case or they
    // can't match. Authentication is tested first: output holding both "HTTP 401" and "HTTP 404"
    // counts as notAuthenticated.
    const std::string text = UnicodeText::lowercasedASCII(stderrText);
    const auto has = [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; };
    if (has("http 401") || has("bad credentials") || has("gh auth login")) return GitHubError::notAuthenticated;
    if (has("http 404") || has("could not resolve to")) return GitHubError::notFound;
    return GitHubError::failed;
}

std::optional<std::string> GitHubCLI::commentLink(std::string_view text) {
    const std::string_view link = UnicodeText::trimWhitespaceAndNewlines(text);
    // The slash after the host is part of the prefix, so a longer host name that merely begins
    // with the same letters does not pass.
    if (!link.starts_with("https://" + host + "/") || link.size() > maxCommentLinkLength) return std::nullopt;
    for (char c : link) {
        // Spaces, line breaks and control characters fall below 0x21. Bytes of 0x80 and up are
        // refused whether char is signed (negative, so below 0x21) or unsigned (above 0x7E).
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    }
    return std::string(link);
}

// Runs gh once, without a retry, and returns its standard output. Whatever the runner throws
// leaves here as a GitHubError, so callers have one error type to handle.
QCoro::Task<std::string> GitHubCLI::gh(std::vector<std::string> arguments) const {
    if (!executable_) throw GitHubError::ghMissing;
    CommandEnvironment childEnvironment = environment();
    std::optional<CommandResult> result;
    std::optional<GitHubError> failure;
    try {
        result = co_await runner_->run(*executable_, std::move(arguments), std::move(childEnvironment), timeout_);
    } catch (const CommandError& error) {
        failure = error.isTimedOut() ? GitHubError::timedOut : GitHubError::cannotRun;
    } catch (...) {
        failure = GitHubError::failed;
    }
    if (failure) throw *failure;
    // The status is checked before the truncation flag, so a failed run with very long output is
    // still classified by its error text. A run that succeeded but was cut is refused, because
    // part of an answer could pass for a whole one.
    if (result->status != 0) throw classify(result->stderr);
    if (result->truncated) throw GitHubError::unexpectedAnswer;
    co_return std::move(result->stdout);
}

QCoro::Task<std::string> GitHubCLI::approverLogin() {
    std::vector<std::string> arguments{"api", "--hostname", host, "user", "--jq", ".login"};
    const std::string answer = co_await gh(std::move(arguments));
    // `login` is a view into `answer`, which therefore needs a name of its own and must live until
    // the copy is returned.
    const std::string_view login = UnicodeText::trimWhitespaceAndNewlines(answer);
    if (!PullRequestLink::isValidOwner(login)) throw GitHubError::unexpectedAnswer;
    co_return std::string(login);
}

QCoro::Task<PullRequestInfo> GitHubCLI::pullRequest(PullRequestRef ref) {
    requireValid(ref);
    // Unlike the `gh api` calls, this one names no host; GH_HOST in the child's environment
    // decides it.
    std::vector<std::string> arguments{"pr",
                                       "view",
                                       std::to_string(ref.number),
                                       "--repo=" + ref.owner + "/" + ref.repo,
                                       "--json",
                                       std::string(pullRequestFields)};
    const std::string answer = co_await gh(std::move(arguments));
    co_return PullRequestInfo::decode(answer);
}

QCoro::Task<void> GitHubCLI::approve(PullRequestRef ref, std::string commit) {
    // Both checks come before the run, so a malformed commit or reference never starts gh. The
    // output is dropped: an exit status of 0 is what counts as approved.
    if (!PullRequestInfo::isCommitID(commit)) throw GitHubError::unexpectedAnswer;
    requireValid(ref);
    std::vector<std::string> arguments{"api",  "--hostname",
                                       host,   "--method",
                                       "POST", repoPath(ref) + "/pulls/" + std::to_string(ref.number) + "/reviews",
                                       "-f",   "event=APPROVE",
                                       "-f",   "commit_id=" + commit,
                                       "--jq", ".id"};
    co_await gh(std::move(arguments));
}

QCoro::Task<std::optional<GitHubComment>> GitHubCLI::findComment(PullRequestRef ref, std::string login,
                                                                 std::string marker) {
    // Both go inside a jq string literal: the checks leave no quote or backslash that could end it.
    if (!PullRequestLink::isValidOwner(login) || !RefusalComment::isMarker(marker)) throw GitHubError::unexpectedAnswer;
    requireValid(ref);
    // Login names on GitHub ignore case, so both sides are lowercased: "Octo-Cat" is compared as
    // "octo-cat". The `// ""` stands in for a null body, on which `contains` would fail.
    const std::string filter = ".[] | select((.user.login | ascii_downcase) == \"" +
                               UnicodeText::lowercasedASCII(login) + "\" and ((.body // \"\") | contains(\"" + marker +
                               "\"))) | .html_url";
    std::vector<std::string> arguments{
        "api",
        "--hostname",
        host,
        "--paginate",
        repoPath(ref) + "/issues/" + std::to_string(ref.number) + "/comments?per_page=100",
        "--jq",
        filter};
    const std::string answer = co_await gh(std::move(arguments));
    const std::vector<std::string_view> lines = UnicodeText::nonEmptyLines(answer);
    if (lines.empty()) co_return std::nullopt;
    // "null" is taken as a match without an address, which differs from no match at all: the
    // caller gets a comment with an empty url.
    if (lines.front() == "null") co_return GitHubComment{std::nullopt};
    std::optional<std::string> link = commentLink(lines.front());
    // An address that fails the check is an error here, so that it can't be mistaken for "no such
    // comment".
    if (!link) throw GitHubError::unexpectedAnswer;
    co_return GitHubComment{std::move(link)};
}

QCoro::Task<GitHubComment> GitHubCLI::comment(PullRequestRef ref, std::string body) {
    requireValid(ref);
    std::vector<std::string> arguments{"api",  "--hostname",
                                       host,   "--method",
                                       "POST", repoPath(ref) + "/issues/" + std::to_string(ref.number) + "/comments",
                                       "-f",   "body=" + body,
                                       "--jq", ".html_url"};
    const std::string answer = co_await gh(std::move(arguments));
    // A bad address does not throw, unlike in findComment: the comment is already posted by now,
    // so only its url is left out.
    co_return GitHubComment{commentLink(answer)};
}

}  // namespace zorv
