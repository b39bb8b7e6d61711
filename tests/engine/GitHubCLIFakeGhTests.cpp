// GitHubCLI end to end: real child processes through ProcessRunner, against the stand-in gh of
// tests/fake-gh, which answers from a copy of its fixture folder and logs every command line.
#include "GitHubCLI.h"
#include "ProcessRunner.h"
#include "RefusalComment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Json.h"
#include "SettleTask.h"
#include "TemporaryFolder.h"

using namespace zorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string host = ZORV_GITHUB_HOST;
const std::string head = "0123456789abcdef0123456789abcdef01234567";
const PullRequestRef widgets{"octo", "widgets", 42};

class GitHubCLIWithFakeGh : public ::testing::Test {
protected:
    // Each test works on its own copy, because posting, approving and the write helper change what
    // later gh calls answer, and the logs are read from there too.
    void SetUp() override {
        fs::copy(fs::path(ZORV_TEST_DIR) / "fake-gh" / "fixtures", folder, fs::copy_options::recursive);
    }

    // HOME and GH_CONFIG_DIR point at the copied fixtures. The other two entries are bait: they
    // must not turn up in the environment that the child logs.
    GitHubCLI client(std::chrono::duration<double> timeout = 20s) const {
        const CommandEnvironment parent{{"HOME", folder.string()},
                                        {"GH_CONFIG_DIR", folder.string()},
                                        {"GH_TOKEN", "must-not-reach-gh"},
                                        {"ZORV_TEST_ONLY", "must-not-reach-gh"}};
        return GitHubCLI(std::make_shared<ProcessRunner>(), std::string(ZORV_TEST_DIR) + "/fake-gh/gh", parent,
                         timeout);
    }

    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((folder / relative).parent_path());
        std::ofstream(folder / relative) << text;
    }

    // A line that does not parse becomes a default Json value instead of being dropped, so it
    // still counts toward the size and fails a comparison with a real entry.
    std::vector<Json> logLines(const std::string& name) const {
        std::vector<Json> lines;
        std::ifstream log(folder / name);
        for (std::string line; std::getline(log, line);) lines.push_back(JsonText::parse(line).value_or(Json()));
        return lines;
    }

    // Must stay above folder: members are initialised in declaration order, and folder takes its
    // value from scratch_.
    const TemporaryFolder scratch_{"zorv-fake-gh"};
    const fs::path folder = scratch_.path();
};

std::optional<GitHubError> errorOf(const auto& settled) { return settled.template errorAs<GitHubError>(); }

}  // namespace

// The steps depend on each other: the marker is absent, then posted, then found; the approval then
// changes the reviews and reviewers that the second read returns. Adding or moving a gh call also
// shifts the log indexes checked at the end.
TEST_F(GitHubCLIWithFakeGh, ReadsCommentsAndApprovesLikeGh) {
    GitHubCLI gh = client();
    ASSERT_TRUE(gh.isAvailable());
    EXPECT_EQ(settle(gh.approverLogin()).value, "Zorv-Approver");

    const auto info = settle(gh.pullRequest(widgets));
    ASSERT_TRUE(info.value);
    EXPECT_EQ(info.value->title, "Teach the widget to spin");
    EXPECT_EQ(info.value->author, "member-one");
    EXPECT_EQ(info.value->headCommit, head);
    EXPECT_EQ(info.value->requestedReviewers, std::vector<std::string>{"zorv-approver"});
    EXPECT_EQ(info.value->checks, (PullRequestInfo::Checks{1, 0, 1}));
    EXPECT_EQ(info.value->changedLines(), 128);

    const std::vector<Refusal> refusals{Refusal::draft()};
    const std::string marker = *RefusalComment::marker(refusals, head);
    // The outer optional says that the call succeeded, the inner one that a comment was found.
    // in_place builds a filled outer with an empty inner; a plain nullopt would stand for a failed
    // call.
    EXPECT_EQ(settle(gh.findComment(widgets, "Zorv-Approver", marker)).value,
              std::optional<std::optional<GitHubComment>>(std::in_place));

    const auto posted = settle(gh.comment(widgets, RefusalComment::body(refusals, marker)));
    ASSERT_TRUE(posted.value && posted.value->url);
    EXPECT_TRUE(posted.value->url->starts_with("https://" + host + "/octo/widgets/pull/42#issuecomment-"));
    // The login is given in lower case this time and must still match the author.
    EXPECT_EQ(settle(gh.findComment(widgets, "zorv-approver", marker)).value,
              std::optional(std::optional(*posted.value)));

    EXPECT_TRUE(settle(gh.approve(widgets, head)).value);
    const auto after = settle(gh.pullRequest(widgets));
    ASSERT_TRUE(after.value);
    EXPECT_EQ(after.value->latestReviews, (std::vector<PullRequestInfo::Review>{{"Zorv-Approver", "APPROVED", head}}));
    EXPECT_TRUE(after.value->requestedReviewers.empty());

    // GitHub refuses an approval pinned to a commit that is not the head.
    EXPECT_EQ(errorOf(settle(gh.approve(widgets, std::string(40, 'e')))), GitHubError::failed);

    const std::vector<Json> commands = logLines("gh.log");
    // One line per gh call: login, read, find, post, find, approve, read, refused approve. Index 5
    // is therefore the first approval, and isAvailable adds no line.
    ASSERT_EQ(commands.size(), 8u);
    EXPECT_EQ(commands[5],
              Json::array({"api", "--hostname", host, "--method", "POST", "repos/octo/widgets/pulls/42/reviews", "-f",
                           "event=APPROVE", "-f", "commit_id=" + head, "--jq", ".id"}));
    Json expectedEnvironment = Json::object();
    for (const auto& [name, value] : gh.environment()) expectedEnvironment[name] = value;
    for (const Json& environment : logLines("gh-env.log")) EXPECT_EQ(environment, expectedEnvironment);
}

TEST_F(GitHubCLIWithFakeGh, FailsLikeGh) {
    GitHubCLI gh = client();
    EXPECT_EQ(errorOf(settle(gh.pullRequest({"octo", "widgets", 7}))), GitHubError::notFound);
    EXPECT_EQ(errorOf(settle(gh.comment({"octo", "gadgets", 1}, "hi"))), GitHubError::notFound);

    write("fail/user", "gh: Bad credentials (HTTP 401)");
    EXPECT_EQ(errorOf(settle(gh.approverLogin())), GitHubError::notAuthenticated);
    // The forced failure has to go first; otherwise the second result would still come from its
    // 401 text and not from the absent user.json.
    fs::remove(folder / "fail" / "user");
    fs::remove(folder / "user.json");
    EXPECT_EQ(errorOf(settle(gh.approverLogin())), GitHubError::notAuthenticated);

    // Status 502 matches neither the sign-in nor the not-found wording, so it ends in the general
    // error.
    write("fail/any", "gh: Something went wrong (HTTP 502)");
    EXPECT_EQ(errorOf(settle(gh.pullRequest(widgets))), GitHubError::failed);
}

TEST_F(GitHubCLIWithFakeGh, SlowGhTimesOut) {
    write("sleep/user", "30");
    GitHubCLI gh = client(300ms);
    EXPECT_EQ(errorOf(settle(gh.approverLogin())), GitHubError::timedOut);
}
