#include "ZORVService.h"
#include "UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "Cheer.h"
#include "RefusalComment.h"

namespace zorv {

using namespace std::chrono_literals;

namespace {

bool sameLogin(std::string_view a, std::string_view b) {
    return UnicodeText::lowercasedASCII(a) == UnicodeText::lowercasedASCII(b);
}

std::string named(const PullRequestRef& ref) { return ref.slug() + "#" + std::to_string(ref.number); }

// Holds a submission's key in the running set for exactly as long as the submission runs.
struct Submitting {
    std::set<std::string>& running;
    std::string key;
    Submitting(std::set<std::string>& running, std::string key) : running(running), key(std::move(key)) {
        running.insert(this->key);
    }
    Submitting(const Submitting&) = delete;
    Submitting& operator=(const Submitting&) = delete;
    ~Submitting() { running.erase(key); }
};

ApprovalDecision skipped(std::string reason) {
    ApprovalDecision decision;
    decision.action = ApprovalAction::skipped;
    decision.reason = std::move(reason);
    return decision;
}

}  // namespace

QCoro::Task<PullRequestOutcome> ZORVService::submit(std::string apiToken, std::string link, ClientInfo client) {
    const auto self = shared_from_this();
    AuditEntry entry(nowSeconds(), "pull_request", "", client);
    try {
        PullRequestOutcome outcome = co_await performSubmit(std::move(apiToken), std::move(link), client, entry);
        entry.outcome = std::string(outcome.decision.action.wireName());
        if (!outcome.decision.bypassed.empty()) {
            std::vector<std::string> bypassed;
            for (const Bypass& bypass : outcome.decision.bypassed) bypassed.emplace_back(bypass.wireName());
            entry.bypassed = std::move(bypassed);
        }
        if (audit_) audit_->record(entry);
        co_return outcome;
    } catch (const ServiceError& error) {
        entry.outcome = error.auditCode();
        if (audit_) audit_->record(entry);
        throw;
    } catch (...) {
        entry.outcome = "error";
        if (audit_) audit_->record(entry);
        throw;
    }
}

QCoro::Task<PullRequestOutcome> ZORVService::performSubmit(std::string apiToken, std::string link, ClientInfo client,
                                                           AuditEntry& entry) {
    const auto self = shared_from_this();

    // Who is asking.
    const std::optional<Member> found = member(apiToken);
    if (!found) throw ServiceError(ServiceError::Simple::unauthorized);
    const Member requester = *found;
    entry.memberID = requester.id;
    if (requester.needsReinvite()) throw ServiceError(ServiceError::Simple::memberNeedsReinvite);
    const std::string login = requester.githubLogin;
    entry.member = login;
    if (requester.trusted) entry.trusted = true;

    // Every attempt counts, also one whose link turns out to be no good.
    const auto now = now_();
    const std::string limitKey = "submit:" + requester.id;
    if (const auto wait = limiter_.retryAfter(limitKey, 20, 60s, now))
        throw ServiceError::rateLimited(static_cast<int>(std::max(1.0, std::ceil(wait->count()))));
    limiter_.record(limitKey, 60s, now);

    PullRequestRef ref;
    try {
        ref = PullRequestLink::parse(link);
    } catch (const PullRequestLinkError& error) {
        throw ServiceError(error);
    }
    entry.repository = ref.slug();
    entry.number = ref.number;

    if (!policy_.permits(ref)) throw ServiceError(ServiceError::Simple::repositoryNotAllowed);

    std::string key = requester.id + "|" + UnicodeText::lowercasedASCII(ref.slug()) + "#" + std::to_string(ref.number);
    if (submitting_.contains(key)) throw ServiceError(ServiceError::Simple::busy);
    const Submitting running(submitting_, std::move(key));

    const std::string approverLogin = co_await currentApprover();

    PullRequestInfo info;
    try {
        auto call = [github = github_, ref] { return github->pullRequest(ref); };
        info = co_await inGitHubSlot<PullRequestInfo>(std::move(call));
    } catch (const GitHubError& error) {
        if (error == GitHubError::notAuthenticated) approverCache_.reset();
        throw ServiceError(error);
    }

    // The read suspended: whatever it depends on is checked again now.
    if (info.number != ref.number) throw ServiceError(GitHubError::unexpectedAnswer);
    if (!policy_.permits(ref)) throw ServiceError(ServiceError::Simple::repositoryNotAllowed);
    const std::optional<Member> again = member(apiToken);
    const bool trusted = again && again->trusted;
    entry.trusted = trusted ? std::optional(true) : std::nullopt;

    const bool otherAuthor = !sameLogin(info.author, login);
    if (otherAuthor && PullRequestLink::isValidOwner(info.author)) entry.author = info.author;

    PullRequestRef where;
    try {
        where = PullRequestLink::parse(info.url);
    } catch (const PullRequestLinkError&) {
        throw ServiceError(GitHubError::unexpectedAnswer);
    }

    ApprovalDecision decision;
    if (UnicodeText::lowercasedASCII(where.slug()) != UnicodeText::lowercasedASCII(ref.slug()) ||
        where.number != ref.number) {
        decision = skipped("This pull request now lives at " + named(where) + ": send that link instead.");
    } else if (!trusted && otherAuthor) {
        decision = skipped(ApprovalPolicy::notTheirs(info.author, login));
    } else {
        decision = ApprovalPolicy::decide(info, approverLogin, limits_, trusted, login);
    }

    const std::string cheer = decision.bypassed.empty() ? Cheer::line(decision.action) : Cheer::trustedLine();
    const std::string address = client.display();

    if (decision.action != ApprovalAction::approved) {
        std::optional<CommentOutcome> comment;
        if (!decision.refusals.empty()) {
            comment = co_await commentOnRefusal(ref, info.headCommit, decision.refusals, approverLogin, apiToken);
            std::vector<std::string> kinds;
            for (const Refusal& refusal : decision.refusals) kinds.emplace_back(refusal.kind());
            entry.refusals = std::move(kinds);
            entry.comment = comment ? std::optional(comment->code()) : std::nullopt;
        }
        std::string detail;
        if (comment) {
            std::string code = comment->code();
            std::replace(code.begin(), code.end(), '_', ' ');
            detail = "; comment " + code;
        }
        note(ActivityEntry::Kind::unchanged, "Left " + login + "'s PR " + named(ref) + " (" +
                                                 std::string(decision.action.wireName()) + detail + ") from " +
                                                 address);
        PullRequestOutcome outcome{ref, std::move(info), std::move(decision), cheer, std::move(comment), trusted};
        co_return outcome;
    }

    // Nothing is approved for a member revoked while GitHub was read, nor on any commit but the head
    // GitHub reported, so a push made meanwhile is never approved unseen.
    if (!member(apiToken)) throw ServiceError(ServiceError::Simple::unauthorized);
    if (!PullRequestInfo::isCommitID(info.headCommit)) throw ServiceError(GitHubError::unexpectedAnswer);
    try {
        auto call = [github = github_, ref, head = info.headCommit] { return github->approve(ref, head); };
        co_await inGitHubSlot<void>(std::move(call));
    } catch (const GitHubError& error) {
        if (error == GitHubError::notAuthenticated) approverCache_.reset();
        throw ServiceError(error);
    }

    std::string line = "Approved " + login + "'s PR " + named(ref) + " as " + approverLogin;
    if (trusted && !decision.bypassed.empty()) line += " (trusted, past " + Bypass::describe(decision.bypassed) + ")";
    note(ActivityEntry::Kind::approved, line + " from " + address);

    if (observer_) {
        ApprovalEvent event{login, approverLogin, ref, info.title, cheer, decision.bypassed};
        co_await observer_->approved(std::move(event));
    }
    PullRequestOutcome outcome{ref, std::move(info), std::move(decision), cheer, std::nullopt, trusted};
    co_return outcome;
}

QCoro::Task<std::optional<CommentOutcome>> ZORVService::commentOnRefusal(PullRequestRef ref, std::string head,
                                                                         std::vector<Refusal> refusals,
                                                                         std::string approver, std::string apiToken) {
    const auto self = shared_from_this();
    const std::optional<std::string> marker = RefusalComment::marker(refusals, head);
    if (!marker) co_return CommentOutcome::failed();

    // A failed search posts nothing: a second comment with the same marker is worse than none.
    std::optional<GitHubComment> earlier;
    bool failed = false;
    try {
        auto call = [github = github_, ref, approver, marker = *marker] {
            return github->findComment(ref, approver, marker);
        };
        earlier = co_await inGitHubSlot<std::optional<GitHubComment>>(std::move(call));
    } catch (const GitHubError& error) {
        if (error == GitHubError::notAuthenticated) approverCache_.reset();
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed) co_return CommentOutcome::failed();
    if (earlier) co_return CommentOutcome::alreadyPosted(earlier->url);

    // The search suspended: the member may be revoked and the repository no longer allowed since.
    if (!member(apiToken)) co_return std::nullopt;
    if (!policy_.permits(ref)) co_return std::nullopt;

    GitHubComment posted;
    try {
        auto call = [github = github_, ref, body = RefusalComment::body(refusals, *marker)] {
            return github->comment(ref, body);
        };
        posted = co_await inGitHubSlot<GitHubComment>(std::move(call));
    } catch (const GitHubError& error) {
        if (error == GitHubError::notAuthenticated) approverCache_.reset();
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed) co_return CommentOutcome::failed();
    co_return CommentOutcome::posted(posted.url);
}

}  // namespace zorv
