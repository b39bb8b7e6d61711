// A gh that hangs: the real road from the public API through the service's GitHub slots, GitHubCLI and
// ProcessRunner to the stand-in gh of tests/fake-gh, whose sleep knob keeps `gh pr view` from answering.
// The app's gh time-out is a fixed 30 seconds; the client takes any, so here it is short.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "GitHubCLI.h"
#include "Json.h"
#include "ProcessRunner.h"
#include "ServiceTestSupport.h"
#include "ZORVAPI.h"
#include "ZORVAPITestSupport.h"
#include "TemporaryFolder.h"
#include "HTTPPrinting.h"

using namespace zorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class HangingGh : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(ZORV_TEST_DIR) / "fake-gh" / "fixtures", folder, fs::copy_options::recursive);
        // Pull requests 1 to 7 of the member, each approvable like 42.
        const fs::path pulls = folder / "pulls" / "octo" / "widgets";
        std::optional<Json> pull = JsonText::parse(readFile(pulls / "42.json"));
        ASSERT_TRUE(pull);
        for (int number = 1; number <= 7; ++number) {
            (*pull)["number"] = number;
            (*pull)["url"] = "https://github.com/octo/widgets/pull/" + std::to_string(number);
            std::ofstream(pulls / (std::to_string(number) + ".json")) << pull->dump();
        }

        const CommandEnvironment parent{{"HOME", folder.string()}, {"GH_CONFIG_DIR", folder.string()}};
        auto github = std::make_shared<GitHubCLI>(std::make_shared<ProcessRunner>(),
                                                  std::string(ZORV_TEST_DIR) + "/fake-gh/gh", parent, timeout);
        service = ZORVService::create(github, std::make_shared<InMemorySecretStore>(), std::nullopt, RepositoryPolicy{},
                                      SizeLimits{}, 24h, nullptr, audit);
        const CreatedInvite invite = service->createInvite("member@example.com", "member-one", false);
        token = service->redeem(invite.secret, {}).apiToken;
        api.emplace(service, std::make_shared<apitest::RecordingMailer>(), std::string(apitest::adminToken),
                    ZORVAPI::Scope::public_);
    }

    // Starts one submission through the public API; its answer lands in `answers` at `slot`.
    void submit(int number, std::size_t slot) {
        const std::string body = R"({"url":"https://github.com/octo/widgets/pull/)" + std::to_string(number) + "\"}";
        HTTPRequest request =
            apitest::jsonRequest("POST", "/v1/pull-requests", body, {{"authorization", "Bearer " + token}});
        running.push_back(answer(api->handle(std::move(request)), slot));
    }
    QCoro::Task<void> answer(QCoro::Task<HTTPResponse> task, std::size_t slot) {
        HTTPResponse response = co_await task;
        answers.at(slot) = std::move(response);
    }
    bool allAnswered() const {
        for (const auto& a : answers)
            if (!a) return false;
        return true;
    }
    std::size_t pullRequestReads() const {
        std::size_t count = 0;
        std::ifstream log(folder / "gh.log");
        for (std::string line; std::getline(log, line);) count += line.starts_with(R"(["pr", "view")");
        return count;
    }
    static std::string codeOf(const HTTPResponse& response) {
        const std::optional<Json> body = JsonText::parse(response.body);
        if (!body) return "unreadable";
        if (response.status == 200) return body->value("action", "");
        return (*body)["error"].value("code", "");
    }

    // Past what the stand-in gh (a Python script) needs to answer on a busy machine, far short of 30 s.
    const std::chrono::milliseconds timeout{2000};
    const TemporaryFolder scratch_{"zorv-hanging-gh"};
    const fs::path folder = scratch_.path();
    std::shared_ptr<MemoryAuditLog> audit = std::make_shared<MemoryAuditLog>();
    std::shared_ptr<ZORVService> service;
    std::optional<ZORVAPI> api;
    std::string token;
    std::vector<std::optional<HTTPResponse>> answers;
    std::vector<QCoro::Task<void>> running;
};

}  // namespace

TEST_F(HangingGh, TimedOutCallsAnswer504AndGiveTheirSlotsBack) {
    // One answered submission first, so the approving login is cached and each submission below makes
    // exactly one call that hangs.
    answers.resize(1);
    submit(1, 0);
    ASSERT_TRUE(waitUntil([&] { return allAnswered(); }));
    ASSERT_EQ(codeOf(*answers[0]), "approved");

    fs::create_directories(folder / "sleep");
    std::ofstream(folder / "sleep" / "pr-view") << "30";
    answers.assign(7, std::nullopt);
    for (int i = 0; i < 6; ++i) submit(2 + i, static_cast<std::size_t>(i));
    // Six gh processes hang in their slots: a seventh submission is turned away at once.
    ASSERT_TRUE(waitUntil([&] { return pullRequestReads() == 1 + 6; }));
    submit(1, 6);
    ASSERT_TRUE(waitUntil([&] { return answers[6].has_value(); }));
    EXPECT_EQ(answers[6]->status, 503);
    EXPECT_EQ(codeOf(*answers[6]), "busy");
    EXPECT_EQ(answers[6]->headers.at("Retry-After"), "5");

    ASSERT_TRUE(waitUntil([&] { return allAnswered(); }));
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(answers[i]->status, 504) << i;
        EXPECT_EQ(codeOf(*answers[i]), "github_timeout") << i;
    }

    // The slots are free again: six submissions at once all reach GitHub and are decided.
    fs::remove(folder / "sleep" / "pr-view");
    answers.assign(6, std::nullopt);
    for (int i = 0; i < 6; ++i) submit(2 + i, static_cast<std::size_t>(i));
    ASSERT_TRUE(waitUntil([&] { return allAnswered(); }));
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(codeOf(*answers[i]), "approved") << i;

    std::vector<std::string> outcomes;
    for (const AuditEntry& entry : audit->entries()) outcomes.push_back(entry.outcome);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "github_timedOut"), 6);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "busy"), 1);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "approved"), 7);
}
