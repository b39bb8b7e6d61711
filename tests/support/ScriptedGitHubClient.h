#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

#include "GitHubClient.h"
#include "GitHubError.h"

// Stands in for GitHub. Every call is recorded; its answer is either scripted ahead of time or given by
// the test while the call waits, so a test decides exactly when each call returns and what runs meanwhile.
//
// answer...() and fail() answer the oldest call of that kind that is waiting; when none waits, the answer
// is kept for the next call of that kind, which then returns without waiting. A waiting call resumes
// inside answer...(), so the caller's code runs up to its next wait before answer...() returns.
class ScriptedGitHubClient final : public zorv::GitHubClient {
public:
    enum class Kind { approverLogin, pullRequest, approve, findComment, comment };

    struct Call {
        Kind kind;
        zorv::PullRequestRef ref;
        std::string commit;  // approve
        std::string login;   // findComment
        std::string marker;  // findComment
        std::string body;    // comment
    };

    std::vector<Call> calls;

    void answerLogin(std::string login) { deliver(Kind::approverLogin, std::move(login)); }
    void answerPullRequest(zorv::PullRequestInfo info) { deliver(Kind::pullRequest, std::move(info)); }
    void answerApprove() { deliver(Kind::approve, std::monostate{}); }
    void answerFindComment(std::optional<zorv::GitHubComment> found) { deliver(Kind::findComment, std::move(found)); }
    void answerComment(zorv::GitHubComment posted) { deliver(Kind::comment, std::move(posted)); }
    void fail(Kind kind, zorv::GitHubError error) { deliver(kind, std::make_exception_ptr(error)); }
    // A failure that is no GitHubError, which the service passes on unchanged.
    void failOther(Kind kind, std::exception_ptr error) { deliver(kind, std::move(error)); }

    // Calls of that kind now waiting for their answer.
    std::size_t waiting(Kind kind) const {
        const auto found = waiters.find(kind);
        return found == waiters.end() ? 0 : found->second.size();
    }
    std::size_t waitingInAll() const {
        std::size_t count = 0;
        for (const auto& [kind, list] : waiters) count += list.size();
        return count;
    }
    std::size_t count(Kind kind) const {
        std::size_t n = 0;
        for (const Call& call : calls) n += call.kind == kind ? 1 : 0;
        return n;
    }
    std::vector<Call> callsOf(Kind kind) const {
        std::vector<Call> out;
        for (const Call& call : calls)
            if (call.kind == kind) out.push_back(call);
        return out;
    }

    // A clean, open pull request that an untrusted author may have approved: one changed file, checks
    // passing, an approving review required, a valid head commit, its address on the configured host.
    static zorv::PullRequestInfo openPullRequest(std::string owner, std::string repo, std::int64_t number,
                                                 std::string author, std::string head = std::string(40, 'a')) {
        zorv::PullRequestInfo info;
        info.number = number;
        info.title = "Fix the widget";
        info.state = "OPEN";
        info.author = std::move(author);
        info.reviewDecision = "REVIEW_REQUIRED";
        info.headCommit = std::move(head);
        info.checks.passing = 1;
        info.url = "https://" ZORV_GITHUB_HOST "/" + owner + "/" + repo + "/pull/" + std::to_string(number);
        info.changedFiles = 1;
        info.additions = 2;
        info.deletions = 1;
        return info;
    }

    QCoro::Task<std::string> approverLogin() override {
        calls.push_back(Call{Kind::approverLogin, {}, {}, {}, {}, {}});
        Wait wait = next(Kind::approverLogin);
        Reply reply = co_await wait;
        co_return take<std::string>(std::move(reply));
    }

    QCoro::Task<zorv::PullRequestInfo> pullRequest(zorv::PullRequestRef ref) override {
        calls.push_back(Call{Kind::pullRequest, ref, {}, {}, {}, {}});
        Wait wait = next(Kind::pullRequest);
        Reply reply = co_await wait;
        co_return take<zorv::PullRequestInfo>(std::move(reply));
    }

    QCoro::Task<void> approve(zorv::PullRequestRef ref, std::string commit) override {
        calls.push_back(Call{Kind::approve, ref, commit, {}, {}, {}});
        Wait wait = next(Kind::approve);
        Reply reply = co_await wait;
        take<std::monostate>(std::move(reply));
    }

    QCoro::Task<std::optional<zorv::GitHubComment>> findComment(zorv::PullRequestRef ref, std::string login,
                                                                std::string marker) override {
        calls.push_back(Call{Kind::findComment, ref, {}, login, marker, {}});
        Wait wait = next(Kind::findComment);
        Reply reply = co_await wait;
        co_return take<std::optional<zorv::GitHubComment>>(std::move(reply));
    }

    QCoro::Task<zorv::GitHubComment> comment(zorv::PullRequestRef ref, std::string body) override {
        calls.push_back(Call{Kind::comment, ref, {}, {}, {}, body});
        Wait wait = next(Kind::comment);
        Reply reply = co_await wait;
        co_return take<zorv::GitHubComment>(std::move(reply));
    }

private:
    using Reply = std::variant<std::monostate, std::string, zorv::PullRequestInfo, std::optional<zorv::GitHubComment>,
                               zorv::GitHubComment, std::exception_ptr>;

    struct Waiter {
        std::optional<Reply> reply;
        std::coroutine_handle<> handle;
    };

    struct Wait {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->reply.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        Reply await_resume() { return std::move(*waiter->reply); }
    };

    Wait next(Kind kind) {
        auto waiter = std::make_shared<Waiter>();
        auto& queue = queued[kind];
        if (!queue.empty()) {
            waiter->reply = std::move(queue.front());
            queue.pop_front();
        } else {
            waiters[kind].push_back(waiter);
        }
        return Wait{waiter};
    }

    void deliver(Kind kind, Reply reply) {
        auto& list = waiters[kind];
        if (list.empty()) {
            queued[kind].push_back(std::move(reply));
            return;
        }
        std::shared_ptr<Waiter> waiter = list.front();
        list.pop_front();
        waiter->reply = std::move(reply);
        waiter->handle.resume();
    }

    template <typename T>
    static T take(Reply reply) {
        if (auto* error = std::get_if<std::exception_ptr>(&reply)) std::rethrow_exception(*error);
        return std::get<T>(std::move(reply));
    }

    std::map<Kind, std::deque<Reply>> queued;
    std::map<Kind, std::deque<std::shared_ptr<Waiter>>> waiters;
};
