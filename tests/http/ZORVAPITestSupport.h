#pragma once

// Shared by the API's unit tests (direct calls of handle) and its loopback tests (a real HTTPServer).

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "AuditLog.h"
#include "HTTP.h"
#include "Json.h"
#include "InviteMailer.h"
#include "ScriptedGitHubClient.h"
#include "SecretStore.h"
#include "Secrets.h"
#include "ZORVAPI.h"
#include "ZORVService.h"
#include "HTTPPrinting.h"

namespace zorv::apitest {

using namespace std::chrono_literals;

// 2025-03-01T09:30:00Z
inline constexpr std::chrono::sys_seconds startTime{std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 9h +
                                                    30min};

inline constexpr std::string_view adminToken = "zorv_adm_test-admin-token";
inline const std::string approver = "owner-bot";
inline const std::string commentURL = "https://github.com/octo/widgets/pull/43#issuecomment-1";

// Remembers every hand-off; answers and failures are set by the test.
class RecordingMailer final : public InviteMailer {
public:
    struct Delivery {
        std::string to;
        std::string githubLogin;
        std::string secret;
        std::chrono::sys_seconds expiresAt;
    };

    bool invites = true;
    bool answer = true;
    bool deliverThrows = false;
    bool canInviteThrows = false;
    std::vector<Delivery> deliveries;

    QCoro::Task<bool> deliver(std::string to, std::string githubLogin, std::string secret,
                              std::chrono::sys_seconds expiresAt) override {
        deliveries.push_back({std::move(to), std::move(githubLogin), std::move(secret), expiresAt});
        if (deliverThrows) throw std::runtime_error("mail client gone");
        co_return answer;
    }

    bool canInvite() const override {
        if (canInviteThrows) throw std::runtime_error("address lock broken");
        return invites;
    }
};

// An open pull request by `author` that the policy approves for an untrusted member.
inline PullRequestInfo openPull(std::int64_t number, std::string author) {
    PullRequestInfo info;
    info.number = number;
    info.title = "Fix the widget's <crank>";
    info.state = "OPEN";
    info.author = std::move(author);
    info.reviewDecision = "REVIEW_REQUIRED";
    info.headCommit = std::string(40, 'a');
    info.checks = {3, 0, 0};
    info.url = "https://github.com/octo/widgets/pull/" + std::to_string(number);
    info.changedFiles = 2;
    info.additions = 10;
    info.deletions = 4;
    return info;
}

// One service (state in memory only) and the things around it, on a clock the test moves.
struct World {
    std::shared_ptr<std::chrono::sys_seconds> clock = std::make_shared<std::chrono::sys_seconds>(startTime);
    std::shared_ptr<ScriptedGitHubClient> github = std::make_shared<ScriptedGitHubClient>();
    std::shared_ptr<MemoryAuditLog> serviceAudit = std::make_shared<MemoryAuditLog>();
    std::shared_ptr<MemoryAuditLog> apiAudit = std::make_shared<MemoryAuditLog>();
    std::shared_ptr<RecordingMailer> mailer = std::make_shared<RecordingMailer>();
    std::shared_ptr<AdminCredential> credential = std::make_shared<AdminCredential>(std::string(adminToken));
    std::shared_ptr<ZORVService> service;

    World() {
        const auto now = [clock = clock] { return std::chrono::system_clock::time_point(*clock); };
        service = ZORVService::create(github, std::make_shared<InMemorySecretStore>(), std::nullopt, RepositoryPolicy{},
                                      SizeLimits{}, std::chrono::hours(24 * 7), nullptr, serviceAudit, now);
        // The clock stands still, so the service keeps the approving login once it has it.
        github->answerLogin(approver);
    }

    // GitHub's answers for one submission that ends in an approval.
    void scriptApproval(PullRequestInfo info) {
        github->answerPullRequest(std::move(info));
        github->answerApprove();
    }
    // ... and for one that is refused and gets its first comment.
    void scriptRefusal(PullRequestInfo info) {
        github->answerPullRequest(std::move(info));
        github->answerFindComment(std::nullopt);
        github->answerComment(GitHubComment{commentURL});
    }

    ZORVAPI::Clock apiClock() const {
        return [clock = clock] { return std::chrono::system_clock::time_point(*clock); };
    }
    // The public listener's value has the audit log, the admin listener's none.
    ZORVAPI api(ZORVAPI::Scope scope) const {
        return ZORVAPI(service, mailer, credential, scope, scope == ZORVAPI::Scope::admin ? nullptr : apiAudit,
                       apiClock());
    }
};

inline HTTPRequest makeRequest(std::string method, std::string path, std::map<std::string, std::string> headers = {},
                               std::string body = {}) {
    return HTTPRequest(std::move(method), std::move(path), std::move(headers), std::move(body), "127.0.0.1");
}

// What a local script sends to the admin listener.
inline HTTPRequest adminRequest(std::string method, std::string path, std::string body = {},
                                std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> headers = {
        {"host", "127.0.0.1:7778"},
        {"authorization", "Bearer " + std::string(adminToken)},
    };
    if (!body.empty()) headers["content-type"] = "application/json";
    for (auto& [name, value] : extra) headers[name] = value;
    return makeRequest(std::move(method), std::move(path), std::move(headers), std::move(body));
}

inline HTTPRequest jsonRequest(std::string method, std::string path, std::string body,
                               std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> headers = {{"host", "zorv.example.net"}, {"content-type", "application/json"}};
    for (auto& [name, value] : extra) headers[name] = value;
    return makeRequest(std::move(method), std::move(path), std::move(headers), std::move(body));
}

// The wire form of an error body; "/" is written "\/" as in every body the system sends.
inline std::string errorBody(std::string_view code, std::string_view message) {
    return JsonText::escapeSlashes(R"({"error":{"code":")" + std::string(code) + R"(","message":")" +
                                   std::string(message) + R"("}})");
}

inline HTTPResponse jsonAnswer(int status, std::string body, std::map<std::string, std::string> extra = {}) {
    extra["Content-Type"] = "application/json";
    return HTTPResponse(status, std::move(extra), std::move(body));
}

inline HTTPResponse errorAnswer(int status, std::string_view code, std::string_view message,
                                std::map<std::string, std::string> extra = {}) {
    return jsonAnswer(status, errorBody(code, message), std::move(extra));
}

}  // namespace zorv::apitest
