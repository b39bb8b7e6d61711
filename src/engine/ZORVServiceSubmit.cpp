/*
 * Takes one submitted pull-request link from API token to approval or refusal. submit wraps
 * performSubmit so that a result and a failure both end in an audit entry; performSubmit finds the
 * member, admits the link, reads the pull request, decides, and hands over to leaveUnchanged or
 * approveAndTell. The AuditEntry travels by reference and is filled along the way, so a failure is
 * recorded with what was learned before it. Members, policy and limits may change at every
 * co_await, so later steps look the member up again by token.
 */
#include "ZORVService.h"
#include "UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Cheer.h"
#include "RefusalComment.h"

namespace zorv {

using namespace std::chrono_literals;

namespace {

std::string named(const PullRequestRef& ref) { return ref.slug() + "#" + std::to_string(ref.number); }

// Holds a submission's key in the running set for exactly as long as the submission runs.
struct Submitting {
    // Refers to the service's submitting_, so the service must outlive this guard. performSubmit
    // declares self before it, and locals are destroyed in reverse order.
    std::set<std::string>& running;
    std::string key;
    Submitting(std::set<std::string>& running, std::string key) : running(running), key(std::move(key)) {
        // The parameter of the same name has already been moved from; this-> picks the member.
        running.insert(this->key);
    }
    // A copy would erase the key when the first of the two is destroyed, while the submission may
    // still be running.
    Submitting(const Submitting&) = delete;
    Submitting& operator=(const Submitting&) = delete;
    ~Submitting() { running.erase(key); }
};

// Sets no refusals: leaveUnchanged comments on GitHub only when a decision carries some, so this
// reason goes back to the member alone.
ApprovalDecision skipped(std::string reason) {
    ApprovalDecision decision;
    decision.action = ApprovalAction::skipped;
    decision.reason = std::move(reason);
    return decision;
}

}  // namespace

QCoro::Task<PullRequestOutcome> ZORVService::submit(std::string apiToken, std::string link, ClientInfo client) {
    const auto self = shared_from_this();
    // Lives in this coroutine's frame, which stays suspended while performSubmit runs, so the
    // reference handed down remains valid.
    AuditEntry entry(nowSeconds(), "pull_request", "", client);
    try {
        PullRequestOutcome outcome = co_await performSubmit(std::move(apiToken), std::move(link), client, entry);
        entry.outcome = std::string(outcome.decision.action.wireName());
        if (!outcome.decision.bypassed.empty()) {
            std::vector<std::string> bypassed;
            for (const Bypass& bypass : outcome.decision.bypassed) bypassed.emplace_back(bypass.wireName());
            entry.bypassed = std::move(bypassed);
        }
        record(entry);
        co_return outcome;
    } catch (...) {
        recordFailure(entry, std::current_exception());
        // The caller still gets the original failure; the audit entry is only a side effect.
        throw;
    }
}

// Token, rate limit, link and policy are checked before the first co_await, so a submission turned
// away there costs no GitHub call. The strings are taken by value because references could dangle
// across a suspension.
QCoro::Task<PullRequestOutcome> ZORVService::performSubmit(std::string apiToken, std::string link, ClientInfo client,
                                                           AuditEntry& entry) {
    const auto self = shared_from_this();
    const Member requester = requesterOf(apiToken, entry);
    const std::string login = requester.githubLogin;
    const PullRequestRef ref = admittedLink(requester, link, entry);

    // Lower-casing makes differently typed links to one pull request share a key: member m1 with
    // slug Acme/Tool and number 7 gives "m1|acme/tool#7". Two members submitting the same pull
    // request do not block each other.
    std::string key = requester.id + "|" + UnicodeText::lowercasedASCII(ref.slug()) + "#" + std::to_string(ref.number);
    // Nothing suspends between this check and the insertion below, so two equal submissions cannot
    // both get through. The attempt has already been counted against the rate limit.
    if (submitting_.contains(key)) throw ServiceError(ServiceError::Simple::busy);
    const Submitting running(submitting_, std::move(key));

    const std::string approverLogin = co_await currentApprover();
    PullRequestInfo info;
    {
        // The lambda owns copies of the client pointer and the ref, and is moved into the callee's
        // frame, so both last until the call ends.
        auto call = [github = github_, ref] { return github->pullRequest(ref); };
        info = co_await callGitHub<PullRequestInfo>(std::move(call));
    }
    Decided decided = decideAfterRead(ref, info, apiToken, login, approverLogin, entry);

    const std::string cheer =
        decided.decision.bypassed.empty() ? Cheer::line(decided.decision.action) : Cheer::trustedLine();
    if (decided.decision.action != ApprovalAction::approved) {
        co_return co_await leaveUnchanged(ref, std::move(info), std::move(decided), cheer, login, approverLogin,
                                          std::move(apiToken), client.display(), entry);
    }
    co_return co_await approveAndTell(ref, std::move(info), std::move(decided), cheer, login, approverLogin,
                                      std::move(apiToken), client.display());
}

Member ZORVService::requesterOf(const std::string& apiToken, AuditEntry& entry) const {
    const std::optional<Member> found = member(apiToken);
    if (!found) throw ServiceError(ServiceError::Simple::unauthorized);
    const Member requester = *found;
    // Noted before the re-invite check, so a member turned away there still appears by id in the
    // audit entry; the login follows only once they pass.
    entry.memberID = requester.id;
    if (requester.needsReinvite()) throw ServiceError(ServiceError::Simple::memberNeedsReinvite);
    entry.member = requester.githubLogin;
    if (requester.trusted) entry.trusted = true;
    return requester;
}

PullRequestRef ZORVService::admittedLink(const Member& requester, const std::string& link, AuditEntry& entry) {
    // Every attempt counts, also one whose link turns out to be no good.
    countAttempt("submit:" + requester.id, 20, 60s, now_());

    PullRequestRef ref;
    try {
        ref = PullRequestLink::parse(link);
    } catch (const PullRequestLinkError& error) {
        throw ServiceError(error);
    }
    // Filled in before the policy check, so the audit entry of a disallowed repository still names
    // it.
    entry.repository = ref.slug();
    entry.number = ref.number;

    if (!policy_.permits(ref)) throw ServiceError(ServiceError::Simple::repositoryNotAllowed);
    return ref;
}

// Runs without suspending, so policy, member and limits all come from the same moment.
ZORVService::Decided ZORVService::decideAfterRead(const PullRequestRef& ref, const PullRequestInfo& info,
                                                  const std::string& apiToken, const std::string& login,
                                                  const std::string& approverLogin, AuditEntry& entry) {
    // The read suspended: whatever it depends on is checked again now.
    if (info.number != ref.number) throw ServiceError(GitHubError::unexpectedAnswer);
    if (!policy_.permits(ref)) throw ServiceError(ServiceError::Simple::repositoryNotAllowed);
    const std::optional<Member> again = member(apiToken);
    // A member revoked during the read merely counts as untrusted here. approveAndTell turns them
    // away before approving, and commentOnRefusal stops before posting.
    const bool trusted = again && again->trusted;
    // Replaces what requesterOf noted, so the audit entry shows the trust the decision was based
    // on.
    entry.trusted = trusted ? std::optional(true) : std::nullopt;

    const bool otherAuthor = !UnicodeText::equalsIgnoringASCIICase(info.author, login);
    // The author is noted only when it is someone else and has the form of a valid owner name.
    if (otherAuthor && PullRequestLink::isValidOwner(info.author)) entry.author = info.author;

    PullRequestRef where;
    try {
        where = PullRequestLink::parse(info.url);
    } catch (const PullRequestLinkError&) {
        throw ServiceError(GitHubError::unexpectedAnswer);
    }

    // The URL in GitHub's answer shows where the pull request is now. A link to acme/old number 7
    // answered with a URL under acme/new is skipped with a hint, so the policy check on the
    // submitted name is not carried over to another repository.
    if (!UnicodeText::equalsIgnoringASCIICase(where.slug(), ref.slug()) || where.number != ref.number)
        return {skipped("This pull request now lives at " + named(where) + ": send that link instead."), trusted};
    // Trusted members go on to the policy even with someone else's pull request.
    if (!trusted && otherAuthor) return {skipped(ApprovalPolicy::notTheirs(info.author, login)), trusted};
    return {ApprovalPolicy::decide(info, approverLogin, limits_, trusted, login), trusted};
}

QCoro::Task<PullRequestOutcome> ZORVService::leaveUnchanged(PullRequestRef ref, PullRequestInfo info, Decided decided,
                                                            std::string cheer, std::string login,
                                                            std::string approverLogin, std::string apiToken,
                                                            std::string address, AuditEntry& entry) {
    const auto self = shared_from_this();
    const ApprovalDecision& decision = decided.decision;
    std::optional<CommentOutcome> comment;
    if (!decision.refusals.empty()) {
        comment = co_await commentOnRefusal(ref, info.headCommit, decision.refusals, approverLogin, apiToken);
        std::vector<std::string> kinds;
        for (const Refusal& refusal : decision.refusals) kinds.emplace_back(refusal.kind());
        entry.refusals = std::move(kinds);
        // Absent when commentOnRefusal withdrew without trying to post; the refusal kinds are
        // recorded either way.
        entry.comment = comment ? std::optional(comment->code()) : std::nullopt;
    }
    std::string detail;
    if (comment) {
        std::string code = comment->code();
        // Turns "already_posted" into "already posted" for the activity line; the audit entry
        // keeps the underscore.
        std::replace(code.begin(), code.end(), '_', ' ');
        detail = "; comment " + code;
    }
    note(ActivityEntry::Kind::unchanged, "Left " + login + "'s PR " + named(ref) + " (" +
                                             std::string(decision.action.wireName()) + detail + ") from " + address);
    // The decision is moved out only here, because the reference above still points into it until
    // the activity line is written.
    PullRequestOutcome outcome{ref,   std::move(info),    std::move(decided.decision),
                               cheer, std::move(comment), decided.trusted};
    co_return outcome;
}

QCoro::Task<PullRequestOutcome> ZORVService::approveAndTell(PullRequestRef ref, PullRequestInfo info, Decided decided,
                                                            std::string cheer, std::string login,
                                                            std::string approverLogin, std::string apiToken,
                                                            std::string address) {
    const auto self = shared_from_this();
    // Nothing is approved for a member revoked while GitHub was read, nor on any commit but the head
    // GitHub reported, so a push made meanwhile is never approved unseen.
    if (!member(apiToken)) throw ServiceError(ServiceError::Simple::unauthorized);
    if (!PullRequestInfo::isCommitID(info.headCommit)) throw ServiceError(GitHubError::unexpectedAnswer);
    {
        auto call = [github = github_, ref, head = info.headCommit] { return github->approve(ref, head); };
        // Throws when the approval fails, so neither the activity note nor the observer below
        // reports an approval that did not happen.
        co_await callGitHub<void>(std::move(call));
    }

    const ApprovalDecision& decision = decided.decision;
    std::string line = "Approved " + login + "'s PR " + named(ref) + " as " + approverLogin;
    if (decided.trusted && !decision.bypassed.empty())
        line += " (trusted, past " + Bypass::describe(decision.bypassed) + ")";
    note(ActivityEntry::Kind::approved, line + " from " + address);

    if (observer_) {
        // Copies title and bypasses before info and decision are moved into the outcome.
        ApprovalEvent event{login, approverLogin, ref, info.title, cheer, decision.bypassed};
        co_await observer_->approved(std::move(event));
    }
    PullRequestOutcome outcome{ref, std::move(info), std::move(decided.decision), cheer, std::nullopt, decided.trusted};
    co_return outcome;
}

// Returns nothing when the member or repository no longer qualifies, and failed when the marker,
// search or posting fails. GitHub errors are swallowed, so a comment that cannot be posted does
// not turn the refusal itself into an error.
QCoro::Task<std::optional<CommentOutcome>> ZORVService::commentOnRefusal(PullRequestRef ref, std::string head,
                                                                         std::vector<Refusal> refusals,
                                                                         std::string approver, std::string apiToken) {
    const auto self = shared_from_this();
    const std::optional<std::string> marker = RefusalComment::marker(refusals, head);
    // Without a marker an earlier comment could not be recognised, so nothing is posted.
    if (!marker) co_return CommentOutcome::failed();

    // A failed search posts nothing: a second comment with the same marker is worse than none.
    std::optional<GitHubComment> earlier;
    bool failed = false;
    try {
        auto call = [github = github_, ref, approver, marker = *marker] {
            return github->findComment(ref, approver, marker);
        };
        earlier = co_await callGitHub<std::optional<GitHubComment>>(std::move(call));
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
        // The body is built with the marker the search used, which ties this comment to later
        // searches.
        auto call = [github = github_, ref, body = RefusalComment::body(refusals, *marker)] {
            return github->comment(ref, body);
        };
        posted = co_await callGitHub<GitHubComment>(std::move(call));
    } catch (...) {
        failed = true;
    }
    if (failed) co_return CommentOutcome::failed();
    co_return CommentOutcome::posted(posted.url);
}

}  // namespace zorv
