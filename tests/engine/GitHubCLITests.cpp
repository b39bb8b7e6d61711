/*
 * Tests the gh client without starting a gh process. A scripted runner hands out queued answers in
 * call order and records each command, so a test can check both directions: the arguments,
 * environment and timeout going out, and the value or GitHubError made from what comes back. Tests
 * on finding the executable use real files in a temporary folder. Answers must be queued before
 * the matching call; with nothing queued the runner throws, which the client reports as failed.
 */
#include "GitHubCLI.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "RefusalComment.h"
#include "ScriptedCommandRunner.h"
#include "SettleTask.h"
#include "TemporaryFolder.h"

using namespace zorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string host = ZORV_GITHUB_HOST;
const std::string head = "0123456789abcdef0123456789abcdef01234567";
const PullRequestRef widgets{"Octo", "Widgets", 42};

// fs::permissions replaces the mode by default, so the result does not depend on the umask: 0700
// with the default extra, 0600 with perms::none, which gives a file that exists but cannot be run.
fs::path makeExecutable(const fs::path& folder, const std::string& name, fs::perms extra = fs::perms::owner_exec) {
    const fs::path file = folder / name;
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | extra);
    return file;
}

CommandEnvironment fixedPart() {
    return {
        {"GH_HOST", host},
        {"GH_PROMPT_DISABLED", "1"},
        {"GH_NO_UPDATE_NOTIFIER", "1"},
        {"GH_NO_EXTENSION_UPDATE_NOTIFIER", "1"},
        {"GH_SPINNER_DISABLED", "1"},
        {"NO_COLOR", "1"},
        {"LC_ALL", "C"},
    };
}

// Member order matters, as initialisers use earlier members: gh needs folder, and client needs
// runner and gh. The runner is shared with the client, so a test can queue answers and read calls
// after the client was built.
struct Fixture {
    TemporaryFolder folder{"zorv-gh"};
    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    fs::path gh = makeExecutable(folder.path(), "gh");
    GitHubCLI client{runner, gh.string(), {{"HOME", "/home/owner"}}, 12.5s};
};

std::optional<GitHubError> errorOf(const auto& settled) { return settled.template errorAs<GitHubError>(); }

}  // namespace

// The last constructor argument lists the search candidates. Each failing case offers a runnable
// one there, so a fallback to the search would make isAvailable true and fail the test.
TEST(GitHubCLI, GivenPathIsTheOnlyCandidate) {
    TemporaryFolder folder{"zorv-gh"};
    const fs::path runnable = makeExecutable(folder.path(), "gh");
    const fs::path notRunnable = makeExecutable(folder.path(), "plain", fs::perms::none);
    auto runner = std::make_shared<ScriptedCommandRunner>();

    const GitHubCLI given(runner, runnable.string(), {}, 1s, {"/bin/sh"});
    EXPECT_EQ(given.executable(), runnable.string());

    const GitHubCLI notExecutable(runner, notRunnable.string(), {}, 1s, {runnable.string()});
    EXPECT_FALSE(notExecutable.isAvailable());
    const GitHubCLI missing(runner, (folder.path() / "nope").string(), {}, 1s, {runnable.string()});
    EXPECT_FALSE(missing.isAvailable());
    // A folder normally has its execute bit set, so a check of that bit alone would accept it.
    const GitHubCLI folderItself(runner, folder.path().string(), {}, 1s, {runnable.string()});
    EXPECT_FALSE(folderItself.isAvailable());
}

// The list holds a missing file, a file without the execute bit, and then two runnable ones. The
// third entry must win, which shows that unusable entries are skipped and that the search stops at
// the first match.
TEST(GitHubCLI, SearchTakesTheFirstExecutableCandidate) {
    TemporaryFolder folder{"zorv-gh"};
    const fs::path notRunnable = makeExecutable(folder.path(), "plain", fs::perms::none);
    const fs::path runnable = makeExecutable(folder.path(), "gh");
    auto runner = std::make_shared<ScriptedCommandRunner>();
    const GitHubCLI found(runner, std::nullopt, {}, 1s,
                          {(folder.path() / "nope").string(), notRunnable.string(), runnable.string(), "/bin/sh"});
    EXPECT_EQ(found.executable(), runnable.string());
    EXPECT_EQ(GitHubCLI::searchPaths, (std::array<std::string_view, 3>{"/home/linuxbrew/.linuxbrew/bin/gh",
                                                                       "/usr/local/bin/gh", "/usr/bin/gh"}));
}

TEST(GitHubCLI, WithoutExecutableEveryCallFailsWithGhMissingAndRunsNothing) {
    auto runner = std::make_shared<ScriptedCommandRunner>();
    GitHubCLI client(runner, std::nullopt, {}, 1s, {"/nonexistent/gh"});
    EXPECT_FALSE(client.isAvailable());
    EXPECT_EQ(errorOf(settle(client.approverLogin())), GitHubError::ghMissing);
    EXPECT_EQ(errorOf(settle(client.pullRequest(widgets))), GitHubError::ghMissing);
    EXPECT_EQ(errorOf(settle(client.approve(widgets, head))), GitHubError::ghMissing);
    EXPECT_EQ(errorOf(settle(client.comment(widgets, "hi"))), GitHubError::ghMissing);
    EXPECT_TRUE(runner->calls.empty());
}

TEST(GitHubCLI, EnvironmentIsTheFixedTableAndNothingElse) {
    TemporaryFolder folder{"zorv-gh"};
    const fs::path own = makeExecutable(folder.path(), "gh");
    auto runner = std::make_shared<ScriptedCommandRunner>();
    // PATH, LANG and GH_TOKEN are set here, but their values are absent from the expected table:
    // PATH is rebuilt from the executable's folder, and the parent's token and language are
    // dropped. HOME and the two configuration folders pass through.
    const CommandEnvironment parent{
        {"HOME", "/home/owner"},      {"GH_CONFIG_DIR", "/cfg/gh"},         {"XDG_CONFIG_HOME", "/cfg"},
        {"GH_TOKEN", "secret-token"}, {"PATH", "/home/owner/bin:/usr/bin"}, {"LANG", "de_DE.UTF-8"}};

    CommandEnvironment expected = fixedPart();
    expected["PATH"] = folder.path().string() + ":/usr/bin:/bin:/usr/sbin:/sbin";
    expected["HOME"] = "/home/owner";
    expected["GH_CONFIG_DIR"] = "/cfg/gh";
    expected["XDG_CONFIG_HOME"] = "/cfg";
    EXPECT_EQ(GitHubCLI(runner, own.string(), parent, 1s).environment(), expected);

    // A gh in one of the PATH's own folders leaves PATH as it is; an empty HOME gives the user's home
    // folder; empty GH_CONFIG_DIR and XDG_CONFIG_HOME are left out.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    CommandEnvironment plain = fixedPart();
    plain["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
    plain["HOME"] = user->pw_dir;
    EXPECT_EQ(
        GitHubCLI(runner, "/bin/sh", {{"HOME", ""}, {"GH_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", ""}}, 1s).environment(),
        plain);
    EXPECT_EQ(GitHubCLI(runner, "/bin/sh", {}, 1s).environment(), plain);

    // Homebrew's folder comes first; the distribution's is already there.
    EXPECT_EQ(GitHubCLI::pathFor("/home/linuxbrew/.linuxbrew/bin/gh"),
              "/home/linuxbrew/.linuxbrew/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(GitHubCLI::pathFor("/usr/bin/gh"), "/usr/bin:/bin:/usr/sbin:/sbin");

    // Without an executable nothing is prepended.
    EXPECT_EQ(GitHubCLI(runner, std::nullopt, {{"HOME", "/h"}}, 1s, {}).environment().at("PATH"),
              "/usr/bin:/bin:/usr/sbin:/sbin");
}

// The five answers are consumed by the five calls in the same order, so the answers, the calls and
// the expected list have to be changed together.
TEST(GitHubCLI, RunsEachCommandLineArgumentForArgument) {
    Fixture f;
    f.runner->answer("Zorv-Approver\n");
    f.runner->answer(R"({"number":42,"state":"open"})");
    f.runner->answer("1001\n");
    f.runner->answer("");
    f.runner->answer("https://" + host + "/Octo/Widgets/pull/42#issuecomment-1\n");

    const std::string marker = *RefusalComment::marker({Refusal::draft(), Refusal::failingChecks(2)}, head);
    EXPECT_EQ(settle(f.client.approverLogin()).value, "Zorv-Approver");
    const auto info = settle(f.client.pullRequest(widgets));
    ASSERT_TRUE(info.value);
    EXPECT_EQ(info.value->number, 42);
    EXPECT_EQ(info.value->state, "OPEN");
    EXPECT_TRUE(settle(f.client.approve(widgets, head)).value);
    EXPECT_EQ(settle(f.client.findComment(widgets, "Zorv-Approver", marker)).value,
              std::optional<std::optional<GitHubComment>>(std::in_place));
    // Quotes, the line break, $HOME and backticks must arrive unchanged inside one argument, with
    // nothing expanded or split.
    EXPECT_EQ(settle(f.client.comment(widgets, "line one\nline \"two\" $HOME `x`")).value,
              GitHubComment{"https://" + host + "/Octo/Widgets/pull/42#issuecomment-1"});

    // The approval carries commit_id so that it is tied to the commit that was read, not to a
    // later push. The filter compares logins in lower case because GitHub logins ignore case,
    // hence zorv-approver for Zorv-Approver. With --paginate, gh applies the --jq filter to each
    // page, so several matches give several lines. The body uses -f, which sends the text as it
    // is; -F would convert values such as true or a leading @.
    const std::vector<std::vector<std::string>> expected{
        {"api", "--hostname", host, "user", "--jq", ".login"},
        {"pr", "view", "42", "--repo=Octo/Widgets", "--json",
         "number,title,state,isDraft,author,reviewDecision,reviewRequests,latestReviews,headRefOid,"
         "statusCheckRollup,url,changedFiles,additions,deletions"},
        {"api", "--hostname", host, "--method", "POST", "repos/Octo/Widgets/pulls/42/reviews", "-f", "event=APPROVE",
         "-f", "commit_id=" + head, "--jq", ".id"},
        {"api", "--hostname", host, "--paginate", "repos/Octo/Widgets/issues/42/comments?per_page=100", "--jq",
         ".[] | select((.user.login | ascii_downcase) == \"zorv-approver\" and ((.body // \"\") | contains(\"" +
             marker + "\"))) | .html_url"},
        {"api", "--hostname", host, "--method", "POST", "repos/Octo/Widgets/issues/42/comments", "-f",
         "body=line one\nline \"two\" $HOME `x`", "--jq", ".html_url"},
    };
    CommandEnvironment environment = fixedPart();
    environment["PATH"] = f.folder.path().string() + ":/usr/bin:/bin:/usr/sbin:/sbin";
    environment["HOME"] = "/home/owner";
    ASSERT_EQ(f.runner->calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.runner->calls[i].executable, f.gh.string());
        EXPECT_EQ(f.runner->calls[i].arguments, expected[i]) << i;
        EXPECT_EQ(f.runner->calls[i].environment, environment) << i;
        EXPECT_EQ(f.runner->calls[i].timeout, 12.5s) << i;
    }
}

TEST(GitHubCLI, RunnerFailuresAndExitStatusesBecomeGitHubErrors) {
    // The rows also fix how the checks rank: a text with both HTTP 401 and HTTP 404 counts as not
    // authenticated, and bad credentials is matched in any letter case. Known wording on standard
    // output, with a plain boom on standard error, gives only failed, so standard output takes no
    // part in sorting failures.
    const struct {
        std::function<void(ScriptedCommandRunner&)> script;
        GitHubError error;
    } cases[] = {
        {[](auto& r) { r.fail(CommandError::launchFailed("/x/gh")); }, GitHubError::cannotRun},
        {[](auto& r) { r.fail(CommandError::timedOut()); }, GitHubError::timedOut},
        {[](auto&) {}, GitHubError::failed},  // the runner throws something else
        {[](auto& r) { r.answer("", 1, "gh: Bad credentials (HTTP 401)"); }, GitHubError::notAuthenticated},
        {[](auto& r) { r.answer("", 1, "error: bAD cREDENTIALS"); }, GitHubError::notAuthenticated},
        {[](auto& r) { r.answer("", 4, "To get started with GitHub CLI, please run:  gh auth login"); },
         GitHubError::notAuthenticated},
        {[](auto& r) { r.answer("", 1, "HTTP 401 and HTTP 404"); }, GitHubError::notAuthenticated},
        {[](auto& r) { r.answer("", 1, "gh: Not Found (HTTP 404)"); }, GitHubError::notFound},
        {[](auto& r) { r.answer("", 1, "GraphQL: Could not resolve to a Repository"); }, GitHubError::notFound},
        {[](auto& r) { r.answer("", 1, "something broke"); }, GitHubError::failed},
        {[](auto& r) { r.answer("HTTP 401 Could not resolve to", 1, "boom"); }, GitHubError::failed},
        {[](auto& r) { r.answer("octo\n", 0, "", true); }, GitHubError::unexpectedAnswer},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Fixture f;
        cases[i].script(*f.runner);
        EXPECT_EQ(errorOf(settle(f.client.approverLogin())), cases[i].error) << i;
    }
}

// Outer white space is trimmed and letter case kept. An inner space, a leading hyphen and a length
// of 40 are refused; GitHub logins end at 39 characters. The word null is a well-formed login and
// is not treated as missing.
TEST(GitHubCLI, ApproverLoginMustBeAValidLogin) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"octo-bot\n", "octo-bot"},
        {"  Octo-Bot \r\n", "Octo-Bot"},
        {"octo bot\n", std::nullopt},
        {"", std::nullopt},
        {"null", "null"},
        {"-octo", std::nullopt},
        {std::string(40, 'a'), std::nullopt},
    };
    for (const auto& [answer, login] : cases) {
        Fixture f;
        f.runner->answer(answer);
        const auto settled = settle(f.client.approverLogin());
        EXPECT_EQ(settled.value, login) << answer;
        if (!login) {
            EXPECT_EQ(errorOf(settled), GitHubError::unexpectedAnswer) << answer;
        }
    }
}

// The three answers fail for different reasons: no JSON at all, no number, and a count given as a
// string. An object with just number and state decodes in another test, so the string "3" is what
// spoils the last one.
TEST(GitHubCLI, UndecodablePullRequestIsAnUnexpectedAnswer) {
    for (const std::string answer :
         {"not json", R"({"state":"OPEN"})", R"({"number":1,"state":"OPEN","changedFiles":"3"})"}) {
        Fixture f;
        f.runner->answer(answer);
        EXPECT_EQ(errorOf(settle(f.client.pullRequest(widgets))), GitHubError::unexpectedAnswer) << answer;
    }
}

// No answer is queued, so a call that did reach the runner would end in failed instead of
// unexpectedAnswer. The empty call list at the end confirms that the checks come before any
// command.
TEST(GitHubCLI, RefusesBadValuesBeforeRunningAnything) {
    Fixture f;
    const std::string marker = *RefusalComment::marker({Refusal::draft()}, head);
    EXPECT_EQ(errorOf(settle(f.client.approve(widgets, std::string(40, 'A')))), GitHubError::unexpectedAnswer);
    EXPECT_EQ(errorOf(settle(f.client.approve(widgets, head.substr(1)))), GitHubError::unexpectedAnswer);
    EXPECT_EQ(errorOf(settle(f.client.findComment(widgets, "bad login", marker))), GitHubError::unexpectedAnswer);
    // The marker is placed inside a quoted string of the jq filter. The quote in this one would
    // end that string and turn the rest into filter code, so it must be refused.
    EXPECT_EQ(errorOf(settle(f.client.findComment(widgets, "octo", "<!-- zorv:refused:\") | halt\":" + head + " -->"))),
              GitHubError::unexpectedAnswer);
    // These values go into command arguments and request paths: a leading -- could be read as an
    // option, ../ would change the path, and ? would start a query string. Zero and negative
    // numbers are refused as well.
    for (const PullRequestRef& bad :
         {PullRequestRef{"--repo=x", "y", 1}, PullRequestRef{"octo", "../etc", 1}, PullRequestRef{"octo", "widgets", 0},
          PullRequestRef{"octo", "widgets", -3}, PullRequestRef{"octo", "w?x=1", 2}}) {
        EXPECT_EQ(errorOf(settle(f.client.pullRequest(bad))), GitHubError::unexpectedAnswer) << bad.slug();
        EXPECT_EQ(errorOf(settle(f.client.approve(bad, head))), GitHubError::unexpectedAnswer) << bad.slug();
        EXPECT_EQ(errorOf(settle(f.client.findComment(bad, "octo", marker))), GitHubError::unexpectedAnswer);
        EXPECT_EQ(errorOf(settle(f.client.comment(bad, "hi"))), GitHubError::unexpectedAnswer) << bad.slug();
    }
    EXPECT_TRUE(f.runner->calls.empty());
}

TEST(GitHubCLI, FindCommentReadsTheFirstLine) {
    const std::string marker = *RefusalComment::marker({Refusal::draft()}, head);
    const std::string link = "https://" + host + "/octo/widgets/pull/42#issuecomment-7";
    // Three outcomes are kept apart: no match, a match without an address (null), and an unusable
    // answer (fails). Empty lines are skipped and the first line with text decides: a foreign
    // address after the link is ignored, but before it the call fails. U+2028 also ends a line, so
    // in the fifth row the text behind it is not part of the link.
    const struct {
        std::string answer;
        std::optional<GitHubComment> found;
        bool fails;
    } cases[] = {
        {"", std::nullopt, false},
        {"\n\r\n", std::nullopt, false},
        {"null\n", GitHubComment{std::nullopt}, false},
        {link + "\n", GitHubComment{link}, false},
        {"\r\n" + link + "\u2028https://" + host + "/other\n", GitHubComment{link}, false},
        {link + "\nhttps://elsewhere.example/x\n", GitHubComment{link}, false},
        {"https://elsewhere.example/x\n" + link, std::nullopt, true},
        {"nil\n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.runner->answer(c.answer);
        const auto settled = settle(f.client.findComment(widgets, "octo", marker));
        if (c.fails) {
            EXPECT_EQ(errorOf(settled), GitHubError::unexpectedAnswer) << c.answer;
        } else {
            // The conversion wraps found in a filled outer optional, so a row with no match still
            // demands a successful call.
            EXPECT_EQ(settled.value, std::optional<std::optional<GitHubComment>>(c.found)) << c.answer;
        }
    }
}

// Unlike in findComment, a bad address does not fail the call here: the result is still a
// GitHubComment, just without a url.
TEST(GitHubCLI, PostedCommentKeepsOnlyAValidAddress) {
    const std::string prefix = "https://" + host + "/";
    // Filled up to exactly maxCommentLinkLength characters. The first row adds a space and a line
    // break and is still accepted, so the length is measured after trimming; one more x is too
    // long.
    const std::string longest = prefix + std::string(GitHubCLI::maxCommentLinkLength - prefix.size(), 'x');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" " + longest + "\n", longest},
        {longest + "x", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [answer, url] : cases) {
        Fixture f;
        f.runner->answer(answer);
        EXPECT_EQ(settle(f.client.comment(widgets, "body")).value, GitHubComment{url}) << answer;
    }
}

TEST(GitHubCLI, CommentLink) {
    const std::string base = "https://" + host + "/";
    // The link must begin with the https scheme, the host and a slash, in exact case. The slash is
    // what refuses a host name that merely continues, and also the bare host. Inside the link a
    // space, the DEL character 7F and a non-ASCII letter are refused. The last two rows are the
    // length limit and one character above it.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {base + "o/r/pull/1#issuecomment-2", base + "o/r/pull/1#issuecomment-2"},
        {"\t" + base + "a\n", base + "a"},
        {base, base},
        {"https://" + host, std::nullopt},
        {"http://" + host + "/a", std::nullopt},
        {"https://" + host + ".evil.example/a", std::nullopt},
        {"HTTPS://" + host + "/a", std::nullopt},
        {base + "a b", std::nullopt},
        {base + "a\x7F", std::nullopt},
        {base + "caf\u00E9", std::nullopt},
        {base + std::string(GitHubCLI::maxCommentLinkLength - base.size(), 'x'),
         base + std::string(GitHubCLI::maxCommentLinkLength - base.size(), 'x')},
        {base + std::string(GitHubCLI::maxCommentLinkLength - base.size() + 1, 'x'), std::nullopt},
    };
    for (const auto& [text, link] : cases) EXPECT_EQ(GitHubCLI::commentLink(text), link) << text;
}
