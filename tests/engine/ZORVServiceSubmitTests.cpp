/*
 * Drives ZORVService::submit from a pasted link to an approval, a skip or an error, stopping at
 * chosen points to change things in between. A scripted GitHub client holds each call until the
 * test answers or fails it, and takes answers queued in advance, so the order of the script lines
 * is the order of events. A submission passes the member, rate limit, link and repository checks,
 * claims a key, asks for the approver's login, reads the pull request, and then approves or
 * perhaps comments. Results are checked in four places: the returned outcome, the recent activity,
 * the audit entries and the approval observer.
 */
#include "ZORVService.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Cheer.h"
#include "RefusalComment.h"
#include "Secrets.h"
#include "ServiceTestSupport.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// Has the length of a full commit ID, because a shorter head is turned down as an unexpected
// answer.
const std::string head = std::string(40, 'b');
const std::string prLink = "https://" ZORV_GITHUB_HOST "/Octo/Repo/pull/12";
// What prLink parses to. The link's capitals are kept here, while GitHub's scripted answers say
// octo/repo, so the tests also cover the two being matched regardless of case.
const PullRequestRef linked{"Octo", "Repo", 12};
using Kind = ScriptedGitHubClient::Kind;

// Cheers are picked from a pool, so tests check membership rather than one fixed text.
bool inPool(const std::vector<std::string>& pool, const std::string& line) {
    return std::find(pool.begin(), pool.end(), line) != pool.end();
}

PullRequestInfo pullRequestBy(const std::string& author) {
    return ScriptedGitHubClient::openPullRequest("octo", "repo", 12, author, head);
}

// A draft is refused by the approval rules, which makes this the usual way to get a refusal
// without touching the check counts or the size.
PullRequestInfo draftBy(const std::string& author, std::string commit = head) {
    PullRequestInfo info = ScriptedGitHubClient::openPullRequest("octo", "repo", 12, author, std::move(commit));
    info.isDraft = true;
    return info;
}

// Empty both when the submission succeeded and when it failed with something other than a
// ServiceError, so comparing it with an expected error covers those two as well.
std::optional<ServiceError> serviceErrorOf(const Settled<PullRequestOutcome>& settled) {
    return settled.errorAs<ServiceError>();
}

}  // namespace

// Holds one service whose policy allows the owner octo, with octocat as an ordinary, untrusted
// member. The helpers start submissions, script GitHub's side of them and build the audit entries
// to expect.
class SubmitTest : public ServiceFixture {
public:
    std::shared_ptr<ZORVService> service = make(std::nullopt, RepositoryPolicy({"octo"}));
    Redeemed octocat;

    void SetUp() override { octocat = join("octocat"); }

    // Goes through the real invite and redeem steps, so the token, member ID and login used later
    // are ones the service itself issued. The login doubles as the local part of the email
    // address.
    Redeemed join(const std::string& login, bool trusted = false) {
        const CreatedInvite created = service->createInvite(login + "@example.com", login, trusted);
        return service->redeem(created.secret, client);
    }

    // Returns the running task without waiting for it. The service has already advanced to its
    // first unanswered GitHub call by then, which lets a test act while that call is pending.
    QCoro::Task<PullRequestOutcome> submit(const Redeemed& member, const std::string& text = prLink) {
        return service->submit(member.apiToken, text, client);
    }

    // The entry of a submission that got as far as the link.
    AuditEntry entryFor(const Redeemed& member, const std::string& outcome) const {
        return AuditEntry(seconds(), "pull_request", outcome, client, member.memberID, member.githubLogin,
                          std::string("Octo/Repo"), std::int64_t{12});
    }

    // Without any submission this gives a blank entry, so a comparison fails cleanly instead of
    // calling back() on an empty vector.
    AuditEntry lastSubmission() const {
        const std::vector<AuditEntry> entries = entriesOf("pull_request");
        return entries.empty() ? AuditEntry{} : entries.back();
    }

    std::size_t gitHubWrites() const { return github->count(Kind::approve) + github->count(Kind::comment); }

    // A submission that runs through: the approver is known, GitHub answers with `info`, approvals pass.
    Settled<PullRequestOutcome> submitAnswered(const Redeemed& member, PullRequestInfo info) {
        github->answerLogin("zorv-bot");
        github->answerPullRequest(std::move(info));
        QCoro::Task<PullRequestOutcome> task = submit(member);
        // Answered just when an approval is really pending. A skipped submission makes none, and
        // one whose failure was queued beforehand has already got it; an answer given anyway could
        // be picked up by a later approval.
        if (github->waiting(Kind::approve) > 0) github->answerApprove();
        return settle(std::move(task));
    }

    // The same submission again is not answered busy, so the failed one left no key behind.
    void expectKeyReleased(const Redeemed& member) {
        QCoro::Task<PullRequestOutcome> again = submit(member);
        // The login is asked for again if the earlier failure came before it was cached or cleared
        // it.
        if (github->waiting(Kind::approverLogin) > 0) github->answerLogin("zorv-bot");
        ASSERT_EQ(github->waiting(Kind::pullRequest), 1u) << "the same submission was refused as busy";
        // Ends the probe with a plain failure, so it neither approves anything nor leaves a call
        // pending.
        github->fail(Kind::pullRequest, GitHubError::notFound);
        settle(std::move(again));
    }
};

// ---------------------------------------------------------------------------------------------------------
// Decisions

TEST_F(SubmitTest, ApprovesOnGitHubsHeadCommitAndAnswersAfterTheObserver) {
    github->answerLogin("zorv-bot");
    // Makes the observer hold on to the approval event until release(), which opens the gap
    // between the approval and the answer checked below.
    observer->holding = true;
    QCoro::Task<PullRequestOutcome> task = submit(octocat);
    ASSERT_EQ(github->waiting(Kind::pullRequest), 1u);
    EXPECT_EQ(github->callsOf(Kind::pullRequest)[0].ref, linked);

    // The author differs from the member's login in letter case and still counts as the same
    // person, so no rule is bypassed and no author is recorded.
    PullRequestInfo info = pullRequestBy("OctoCat");
    github->answerPullRequest(info);
    ASSERT_EQ(github->waiting(Kind::approve), 1u);
    EXPECT_EQ(github->callsOf(Kind::approve)[0].ref, linked);
    // The commit comes from GitHub's answer, as the link carries none. Approving that commit ties
    // the review to the state that was judged.
    EXPECT_EQ(github->callsOf(Kind::approve)[0].commit, head);
    github->answerApprove();

    // Approved and noted, but the member hears of it only once the observer returns.
    EXPECT_FALSE(task.isReady());
    // Index 0 is the newest line; activity is listed latest first.
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::approved);
    EXPECT_EQ(service->recentActivity()[0].text, "Approved octocat's PR Octo/Repo#12 as zorv-bot from 203.0.113.9");
    observer->release();
    const Settled<PullRequestOutcome> settled = settle(std::move(task));
    ASSERT_TRUE(settled.value);
    const PullRequestOutcome& outcome = *settled.value;

    ApprovalDecision decision{ApprovalAction::approved, "The pull request still needs an approving review.", {}, {}};
    // The cheer is compared with itself because its choice is not fixed; the next line checks that
    // it came from the right pool.
    EXPECT_EQ(outcome, (PullRequestOutcome{linked, info, decision, outcome.cheer, std::nullopt, false}));
    EXPECT_TRUE(inPool(Cheer::pool(ApprovalAction::approved), outcome.cheer));
    ASSERT_EQ(observer->events.size(), 1u);
    EXPECT_EQ(observer->events[0], (ApprovalEvent{"octocat", "zorv-bot", linked, "Fix the widget", outcome.cheer, {}}));
    // Compares the whole list, so a second entry for the same submission would fail here too.
    EXPECT_EQ(entriesOf("pull_request"), std::vector<AuditEntry>{entryFor(octocat, "approved")});
}

TEST_F(SubmitTest, ATrustedMemberIsApprovedPastTheRulesAndTheBypassIsRecorded) {
    const Redeemed trusty = join("trusty", true);
    // Two rules stand in the way at once, a foreign author and a draft. Trust lifts both, and both
    // must be named in the decision, the activity line, the event and the audit entry.
    const Settled<PullRequestOutcome> settled = submitAnswered(trusty, draftBy("Someone"));
    ASSERT_TRUE(settled.value);
    const PullRequestOutcome& outcome = *settled.value;

    EXPECT_EQ(outcome.decision.action, ApprovalAction::approved);
    EXPECT_EQ(outcome.decision.bypassed, (std::vector<Bypass>{Bypass::notAuthor, Bypass::draft}));
    EXPECT_TRUE(outcome.trusted);
    // Cheers for approvals past a rule come from a pool of their own; being trusted is not enough,
    // as the second half of the test shows.
    EXPECT_TRUE(inPool(Cheer::trustedPool(), outcome.cheer));
    EXPECT_EQ(github->callsOf(Kind::approve)[0].commit, head);
    EXPECT_EQ(service->recentActivity()[0].text,
              "Approved trusty's PR Octo/Repo#12 as zorv-bot (trusted, past someone else's pull request and a draft) "
              "from 203.0.113.9");
    ASSERT_EQ(observer->events.size(), 1u);
    EXPECT_EQ(observer->events[0].requester, "trusty");
    EXPECT_EQ(observer->events[0].bypassed, outcome.decision.bypassed);
    EXPECT_EQ(observer->events[0].cheer, outcome.cheer);

    AuditEntry entry = entryFor(trusty, "approved");
    entry.trusted = true;
    // The author is recorded here because it is not the submitting member.
    entry.author = "Someone";
    entry.bypassed = std::vector<std::string>{"not_author", "draft"};
    EXPECT_EQ(lastSubmission(), entry);

    // With no rule bypassed the line is the plain one and the cheer is the action's.
    const Settled<PullRequestOutcome> clean = submitAnswered(trusty, pullRequestBy("trusty"));
    ASSERT_TRUE(clean.value);
    EXPECT_TRUE(clean.value->trusted);
    EXPECT_TRUE(inPool(Cheer::pool(ApprovalAction::approved), clean.value->cheer));
    EXPECT_EQ(service->recentActivity()[0].text, "Approved trusty's PR Octo/Repo#12 as zorv-bot from 203.0.113.9");
    entry = entryFor(trusty, "approved");
    // Trust is recorded even when it made no difference, while the list of bypassed rules stays
    // unset rather than empty.
    entry.trusted = true;
    EXPECT_EQ(lastSubmission(), entry);
}

TEST_F(SubmitTest, AnUntrustedMemberIsToldItIsNotTheirsBeforeThePolicyRuns) {
    // A draft by someone else: the refusal never comes up, so no comment is tried.
    const Settled<PullRequestOutcome> settled = submitAnswered(octocat, draftBy("Someone"));
    ASSERT_TRUE(settled.value);
    // The refusals are empty although the pull request is a draft: the author check ends the
    // matter first, so the member is not told about rules for a pull request that is not theirs.
    EXPECT_EQ(settled.value->decision,
              (ApprovalDecision{ApprovalAction::skipped, ApprovalPolicy::notTheirs("Someone", "octocat"), {}, {}}));
    EXPECT_TRUE(inPool(Cheer::pool(ApprovalAction::skipped), settled.value->cheer));
    EXPECT_EQ(settled.value->comment, std::nullopt);
    // Not even the search for an earlier comment may run.
    EXPECT_EQ(github->count(Kind::findComment) + gitHubWrites(), 0u);
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::unchanged);
    EXPECT_EQ(service->recentActivity()[0].text, "Left octocat's PR Octo/Repo#12 (skipped) from 203.0.113.9");
    AuditEntry entry = entryFor(octocat, "skipped");
    entry.author = "Someone";
    EXPECT_EQ(lastSubmission(), entry);

    // An author GitHub does not name is no valid login: the entry leaves it out.
    const Settled<PullRequestOutcome> unnamed = submitAnswered(octocat, pullRequestBy(""));
    ASSERT_TRUE(unnamed.value);
    EXPECT_EQ(unnamed.value->decision.reason, ApprovalPolicy::notTheirs("", "octocat"));
    EXPECT_EQ(lastSubmission(), entryFor(octocat, "skipped"));
    EXPECT_TRUE(observer->events.empty());
}

TEST_F(SubmitTest, DecisionsWithoutRefusalsLeaveGitHubAloneAndNameTheAction) {
    PullRequestInfo notNeeded = pullRequestBy("octocat");
    // An empty review decision is read as no review being required, which gives not_needed instead
    // of an approval.
    notNeeded.reviewDecision = "";
    PullRequestInfo alreadyApproved = pullRequestBy("octocat");
    // Counts as the approver's own standing review: the login matches zorv-bot apart from letter
    // case, and the review is on the current head.
    alreadyApproved.latestReviews = {{"Zorv-Bot", "APPROVED", head}};
    const std::vector<std::pair<PullRequestInfo, std::string>> cases{{notNeeded, "not_needed"},
                                                                     {alreadyApproved, "already_approved"}};
    for (const auto& [info, action] : cases) {
        SCOPED_TRACE(action);
        const Settled<PullRequestOutcome> settled = submitAnswered(octocat, info);
        ASSERT_TRUE(settled.value);
        EXPECT_EQ(settled.value->decision.action.wireName(), action);
        EXPECT_EQ(settled.value->comment, std::nullopt);
        EXPECT_TRUE(inPool(Cheer::pool(settled.value->decision.action), settled.value->cheer));
        EXPECT_EQ(service->recentActivity()[0].text,
                  "Left octocat's PR Octo/Repo#12 (" + action + ") from 203.0.113.9");
        EXPECT_EQ(lastSubmission(), entryFor(octocat, action));
    }
    // Checked after the loop because the counts run over both cases.
    EXPECT_EQ(github->count(Kind::findComment) + gitHubWrites(), 0u);
}

TEST_F(SubmitTest, AMovedPullRequestIsSkippedWithItsNewAddress) {
    // A draft on purpose: if the rules ran before the address check, the answer would be a draft
    // refusal and a comment search.
    PullRequestInfo moved = draftBy("octocat");
    moved.url = "https://" ZORV_GITHUB_HOST "/Other/Place/pull/12";
    PullRequestInfo renumbered = pullRequestBy("octocat");
    // The answer's number field still says 12, so the address alone gives the move away. A
    // different number field is treated as an unexpected answer instead. The trailing slash is
    // accepted as in a pasted link.
    renumbered.url = "https://" ZORV_GITHUB_HOST "/octo/repo/pull/13/";
    const std::vector<std::pair<PullRequestInfo, std::string>> cases{
        {moved, "This pull request now lives at Other/Place#12: send that link instead."},
        {renumbered, "This pull request now lives at octo/repo#13: send that link instead."},
    };
    for (const auto& [info, reason] : cases) {
        SCOPED_TRACE(reason);
        const Settled<PullRequestOutcome> settled = submitAnswered(octocat, info);
        ASSERT_TRUE(settled.value);
        EXPECT_EQ(settled.value->decision, (ApprovalDecision{ApprovalAction::skipped, reason, {}, {}}));
        EXPECT_TRUE(inPool(Cheer::pool(ApprovalAction::skipped), settled.value->cheer));
        // The outcome keeps the ref that was sent; the new address appears just in the reason.
        EXPECT_EQ(settled.value->ref, linked);
        EXPECT_EQ(service->recentActivity()[0].text, "Left octocat's PR Octo/Repo#12 (skipped) from 203.0.113.9");
        EXPECT_EQ(lastSubmission(), entryFor(octocat, "skipped"));
    }
    EXPECT_EQ(github->count(Kind::findComment) + gitHubWrites(), 0u);

    // Another letter case is the same pull request.
    PullRequestInfo sameButShouting = pullRequestBy("octocat");
    sameButShouting.url = "https://" ZORV_GITHUB_HOST "/OCTO/REPO/pull/12";
    const Settled<PullRequestOutcome> settled = submitAnswered(octocat, sameButShouting);
    ASSERT_TRUE(settled.value);
    EXPECT_EQ(settled.value->decision.action, ApprovalAction::approved);
}

// ---------------------------------------------------------------------------------------------------------
// The refusal comment

TEST_F(SubmitTest, ARefusalIsCommentedOncePerHeadCommit) {
    // Built the way the service is expected to build it, from the refusals and GitHub's head
    // commit, and used below for both the search and the posted body.
    const std::optional<std::string> marker = RefusalComment::marker({Refusal::draft()}, head);
    ASSERT_TRUE(marker);
    const std::string url = "https://" ZORV_GITHUB_HOST "/octo/repo/pull/12#issuecomment-1";

    // Queued before the submission starts: the search will find nothing, and the post will then
    // succeed.
    github->answerFindComment(std::nullopt);
    github->answerComment(GitHubComment{url});
    Settled<PullRequestOutcome> first = submitAnswered(octocat, draftBy("octocat"));
    ASSERT_TRUE(first.value);
    EXPECT_EQ(first.value->decision.refusals, std::vector<Refusal>{Refusal::draft()});
    EXPECT_EQ(first.value->comment, CommentOutcome::posted(url));
    ASSERT_EQ(github->count(Kind::findComment), 1u);
    const ScriptedGitHubClient::Call search = github->callsOf(Kind::findComment)[0];
    EXPECT_EQ(search.ref, linked);
    // The search is narrowed to the approver's login as well as the marker, so a marker copied
    // into somebody else's comment is not what it looks for.
    EXPECT_EQ(search.login, "zorv-bot");
    EXPECT_EQ(search.marker, *marker);
    ASSERT_EQ(github->count(Kind::comment), 1u);
    EXPECT_EQ(github->callsOf(Kind::comment)[0].ref, linked);
    EXPECT_EQ(github->callsOf(Kind::comment)[0].body, RefusalComment::body({Refusal::draft()}, *marker));
    EXPECT_EQ(service->recentActivity()[0].text,
              "Left octocat's PR Octo/Repo#12 (skipped; comment posted) from 203.0.113.9");
    AuditEntry entry = entryFor(octocat, "skipped");
    entry.refusals = std::vector<std::string>{"draft"};
    entry.comment = "posted";
    EXPECT_EQ(lastSubmission(), entry);

    // The same head again: the comment is found and nothing is posted.
    github->answerFindComment(GitHubComment{url});
    Settled<PullRequestOutcome> again = submitAnswered(octocat, draftBy("octocat"));
    ASSERT_TRUE(again.value);
    EXPECT_EQ(again.value->comment, CommentOutcome::alreadyPosted(url));
    // Still 1 from the first submission, so the second one posted nothing.
    EXPECT_EQ(github->count(Kind::comment), 1u);
    EXPECT_EQ(service->recentActivity()[0].text,
              "Left octocat's PR Octo/Repo#12 (skipped; comment already posted) from 203.0.113.9");
    entry.comment = "already_posted";
    EXPECT_EQ(lastSubmission(), entry);

    // A push gives a new marker and a new comment, here one GitHub gave no address for.
    const std::string pushed(40, 'c');
    github->answerFindComment(std::nullopt);
    github->answerComment(GitHubComment{});
    Settled<PullRequestOutcome> afterPush = submitAnswered(octocat, draftBy("octocat", pushed));
    ASSERT_TRUE(afterPush.value);
    EXPECT_EQ(afterPush.value->comment, CommentOutcome::posted(std::nullopt));
    // Third search of the test, after the first submission and the repeat, hence index 2.
    EXPECT_EQ(github->callsOf(Kind::findComment)[2].marker, RefusalComment::marker({Refusal::draft()}, pushed));
    EXPECT_EQ(github->count(Kind::comment), 2u);
    EXPECT_EQ(github->count(Kind::approve), 0u);
}

TEST_F(SubmitTest, AFailedCommentIsNoFailureOfTheSubmission) {
    PullRequestInfo refused = draftBy("octocat");
    // Adds a second refusal to the draft, so the audit entry has to list both, draft first.
    refused.checks.failing = 2;
    // Each script queues the answers for one submission, and posts says how many comment calls it
    // should cause. A search that fails leads to no post, as the service then cannot tell whether
    // the comment already stands.
    const struct {
        const char* name;
        std::function<void()> script;
        std::size_t posts;
    } cases[] = {
        {"search fails", [&] { github->fail(Kind::findComment, GitHubError::timedOut); }, 0},
        {"post fails",
         [&] {
             github->answerFindComment(std::nullopt);
             github->fail(Kind::comment, GitHubError::failed);
         },
         1},
        {"search fails otherwise",
         [&] { github->failOther(Kind::findComment, std::make_exception_ptr(std::runtime_error("odd"))); }, 0},
    };
    std::size_t posts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        const Settled<PullRequestOutcome> settled = submitAnswered(octocat, refused);
        ASSERT_TRUE(settled.value);
        posts += c.posts;
        EXPECT_EQ(settled.value->comment, CommentOutcome::failed());
        // The client's count spans the loop, so it is compared with a running sum: 0, then 1, then
        // still 1.
        EXPECT_EQ(github->count(Kind::comment), posts);
        EXPECT_EQ(service->recentActivity()[0].text,
                  "Left octocat's PR Octo/Repo#12 (skipped; comment failed) from 203.0.113.9");
        AuditEntry entry = entryFor(octocat, "skipped");
        entry.refusals = std::vector<std::string>{"draft", "failing_checks"};
        entry.comment = "failed";
        EXPECT_EQ(lastSubmission(), entry);
    }

    // A logged-out search clears the approver, so the next submission asks GitHub for it again.
    github->fail(Kind::findComment, GitHubError::notAuthenticated);
    // Taken before the failing submission. That one uses the cached login and asks for none, so
    // the single extra call counted at the end belongs to approver().
    const std::size_t logins = github->count(Kind::approverLogin);
    EXPECT_TRUE(submitAnswered(octocat, refused).value);
    github->answerLogin("zorv-bot");
    EXPECT_TRUE(settle(service->approver()).value);
    EXPECT_EQ(github->count(Kind::approverLogin), logins + 1);
}

TEST_F(SubmitTest, NoNewCommentForAMemberRevokedOrARepositoryDroppedMeanwhile) {
    // Revoked during the read.
    github->answerLogin("zorv-bot");
    QCoro::Task<PullRequestOutcome> task = submit(octocat);
    // The read is still pending, so the member is gone by the time the answer arrives. The draft
    // is still reported as skipped, whereas an approval in the same situation ends as
    // unauthorized.
    service->revokeMember(octocat.memberID);
    // Says that no comment exists yet, the one result that could otherwise lead to a post.
    github->answerFindComment(std::nullopt);
    github->answerPullRequest(draftBy("octocat"));
    Settled<PullRequestOutcome> settled = settle(std::move(task));
    ASSERT_TRUE(settled.value);
    EXPECT_EQ(settled.value->comment, std::nullopt);
    EXPECT_FALSE(settled.value->trusted);
    EXPECT_EQ(github->count(Kind::comment), 0u);
    EXPECT_EQ(service->recentActivity()[0].text, "Left octocat's PR Octo/Repo#12 (skipped) from 203.0.113.9");
    AuditEntry entry = entryFor(octocat, "skipped");
    entry.refusals = std::vector<std::string>{"draft"};
    EXPECT_EQ(lastSubmission(), entry);

    // Changes during the search: an earlier comment that stands is still reported; a new one is not posted.
    const std::string earlier = "https://" ZORV_GITHUB_HOST "/octo/repo/pull/12#issuecomment-9";
    // Each case changes something while the search is pending. The expected comment is empty where
    // nothing may be reported, which also leaves the audit field unset.
    const struct {
        const char* name;
        std::optional<GitHubComment> found;
        std::function<void(const Redeemed&)> meanwhile;
        std::optional<CommentOutcome> comment;
    } cases[] = {
        {"revoked, comment stands", GitHubComment{earlier},
         [&](const Redeemed& m) { service->revokeMember(m.memberID); }, CommentOutcome::alreadyPosted(earlier)},
        {"revoked, no comment yet", std::nullopt, [&](const Redeemed& m) { service->revokeMember(m.memberID); },
         std::nullopt},
        {"repository dropped", std::nullopt,
         [&](const Redeemed&) { service->setPolicy(RepositoryPolicy({"elsewhere"})); }, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the policy back in case an earlier case dropped the repository, since a submission
        // to a repository that is not allowed ends before any read.
        service->setPolicy(RepositoryPolicy({"octo"}));
        github->answerComment(GitHubComment{});  // taken only by a comment that should not be posted
        // A fresh member for each case, because a revoked one could not submit again. The pull
        // request is written under the same login, so the author check passes and the draft rule
        // is reached.
        const Redeemed member = join("member" + std::to_string(++n));
        github->answerPullRequest(draftBy(member.githubLogin));
        task = submit(member);
        // The search must still be open here, or the change would come too late to be tested.
        ASSERT_EQ(github->waiting(Kind::findComment), 1u);
        c.meanwhile(member);
        github->answerFindComment(c.found);
        settled = settle(std::move(task));
        ASSERT_TRUE(settled.value);
        EXPECT_EQ(settled.value->comment, c.comment);
        AuditEntry expected = entryFor(member, "skipped");
        expected.refusals = std::vector<std::string>{"draft"};
        // The entry stores the outcome's short code, such as already_posted, without the comment's
        // address.
        if (c.comment) expected.comment = c.comment->code();
        EXPECT_EQ(lastSubmission(), expected);
    }
    // Covers the opening scenario and the three cases together.
    EXPECT_EQ(github->count(Kind::comment), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Interleavings

TEST_F(SubmitTest, SixReadsRunAtOnceAcrossSubmissionsAndTheSeventhIsBusy) {
    github->answerLogin("zorv-bot");
    // Caches the login first. Otherwise the submissions would wait for the login instead of
    // reaching their reads.
    EXPECT_TRUE(settle(service->approver()).value);
    const Redeemed bob = join("bob");

    // Five pull requests of octocat and, side by side with octocat's first, bob's submission of that one.
    std::vector<QCoro::Task<PullRequestOutcome>> running;
    for (int n = 1; n <= 5; ++n)
        running.push_back(submit(octocat, "https://" ZORV_GITHUB_HOST "/octo/repo/pull/" + std::to_string(n)));
    // Same pull request as octocat's first, but by another member. It is admitted, so the key that
    // blocks repeats includes the member and not just the pull request.
    running.push_back(submit(bob, "https://" ZORV_GITHUB_HOST "/octo/repo/pull/1"));
    EXPECT_EQ(github->waiting(Kind::pullRequest), 6u);

    const Settled<PullRequestOutcome> seventh =
        settleAtOnce(submit(octocat, "https://" ZORV_GITHUB_HOST "/octo/repo/pull/7"));
    EXPECT_EQ(serviceErrorOf(seventh), ServiceError(ServiceError::Simple::busy));
    AuditEntry entry = entryFor(octocat, "busy");
    // The entry names the repository as the refused link spelled it, in lower case, and not as
    // prLink does.
    entry.repository = "octo/repo";
    entry.number = 7;
    EXPECT_EQ(lastSubmission(), entry);
    EXPECT_EQ(github->count(Kind::pullRequest), 6u);

    // One read ends; the slot is free again for the next one.
    github->fail(Kind::pullRequest, GitHubError::notFound);
    EXPECT_EQ(serviceErrorOf(settle(std::move(running[0]))), ServiceError(GitHubError::notFound));
    QCoro::Task<PullRequestOutcome> admitted = submit(octocat, "https://" ZORV_GITHUB_HOST "/octo/repo/pull/7");
    // Five reads left over plus the new one make six again.
    EXPECT_EQ(github->waiting(Kind::pullRequest), 6u);
    for (int i = 0; i < 6; ++i) github->fail(Kind::pullRequest, GitHubError::notFound);
    // Starts at 1 because running[0] was already moved out and settled above.
    for (std::size_t i = 1; i < running.size(); ++i) settle(std::move(running[i]));
    settle(std::move(admitted));
    EXPECT_EQ(github->waitingInAll(), 0u);
}

TEST_F(SubmitTest, TrustIsTakenAsItStandsAfterTheRead) {
    const Redeemed trusty = join("trusty", true);
    // Trust changes in opposite directions while the read is pending: trusty loses it and is
    // skipped, octocat gains it and is approved. Trust read at the start would give the reverse in
    // both cases.
    const struct {
        const Redeemed* member;
        bool trustAfter;
        ApprovalAction action;
    } cases[] = {{&trusty, false, ApprovalAction::skipped}, {&octocat, true, ApprovalAction::approved}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member->githubLogin);
        github->answerLogin("zorv-bot");
        QCoro::Task<PullRequestOutcome> task = submit(*c.member);
        // Comes between the submission and GitHub's answer, the window this test is about.
        service->setTrusted(c.member->memberID, c.trustAfter);
        github->answerPullRequest(pullRequestBy("Someone"));
        if (github->waiting(Kind::approve) > 0) github->answerApprove();
        const Settled<PullRequestOutcome> settled = settle(std::move(task));
        ASSERT_TRUE(settled.value);
        EXPECT_EQ(settled.value->decision.action, c.action);
        EXPECT_EQ(settled.value->trusted, c.trustAfter);
        AuditEntry entry = entryFor(*c.member, std::string(c.action.wireName()));
        entry.author = "Someone";
        if (c.trustAfter) {
            entry.trusted = true;
            // The pull request is open and no draft, so the foreign author is the single rule that
            // trust has to lift.
            entry.bypassed = std::vector<std::string>{"not_author"};
            EXPECT_EQ(settled.value->decision.bypassed, std::vector<Bypass>{Bypass::notAuthor});
        } else {
            EXPECT_EQ(settled.value->decision.reason, ApprovalPolicy::notTheirs("Someone", c.member->githubLogin));
        }
        EXPECT_EQ(lastSubmission(), entry);
    }
    // One approval over both cases, namely octocat's.
    EXPECT_EQ(github->count(Kind::approve), 1u);
}

TEST_F(SubmitTest, TheTwentyFirstAttemptInAMinuteIsLimitedForThatMemberOnly) {
    // Links that do not parse use up attempts too. The twenty fall on seconds 0 to 19, and the
    // clock stands at 20 afterwards.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(serviceErrorOf(settle(submit(octocat, "nope"))), ServiceError(PullRequestLinkError::Case::notHTTPS));
        advance(1s);
    }
    // The attempt from second 0 leaves the window at 60, so 60 - 20 = 40 seconds remain.
    EXPECT_EQ(serviceErrorOf(settle(submit(octocat))), ServiceError::rateLimited(40));
    advance(39500ms);
    // At 59.5 seconds half a second is left, rounded up to 1 so that the member is never told to
    // wait 0 seconds.
    EXPECT_EQ(serviceErrorOf(settle(submit(octocat))), ServiceError::rateLimited(1));
    EXPECT_EQ(github->calls.size(), 0u);

    const Redeemed bob = join("bob");
    EXPECT_EQ(serviceErrorOf(settle(submit(bob, "nope"))), ServiceError(PullRequestLinkError::Case::notHTTPS));
    // The first attempt has left the window.
    advance(500ms);
    // The clock is now at 60 and 19 attempts remain in the window. The two refused attempts were
    // not counted; with them there would be 21 and this one would be limited as well.
    EXPECT_EQ(serviceErrorOf(settle(submit(octocat, "nope"))), ServiceError(PullRequestLinkError::Case::notHTTPS));
}

TEST_F(SubmitTest, ALogOutBeforeTheApprovalClearsTheApprover) {
    // Queued before the submission, so the approval fails as soon as it is made and submitAnswered
    // finds nothing pending to answer.
    github->fail(Kind::approve, GitHubError::notAuthenticated);
    const Settled<PullRequestOutcome> settled = submitAnswered(octocat, pullRequestBy("octocat"));
    EXPECT_EQ(serviceErrorOf(settled), ServiceError(GitHubError::notAuthenticated));
    github->fail(Kind::approverLogin, GitHubError::notAuthenticated);
    // Being logged out is an ordinary status here and not an error, though a submission in that
    // state fails. The login is asked for a second time because the failed approval cleared it.
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::NotSignedIn{}});
    EXPECT_EQ(github->count(Kind::approverLogin), 2u);

    // Other failures of the read or the approval leave the login cached.
    github->answerLogin("zorv-bot");
    github->fail(Kind::approve, GitHubError::failed);
    EXPECT_EQ(serviceErrorOf(submitAnswered(octocat, pullRequestBy("octocat"))), ServiceError(GitHubError::failed));
    github->fail(Kind::pullRequest, GitHubError::timedOut);
    EXPECT_EQ(serviceErrorOf(settle(submit(octocat))), ServiceError(GitHubError::timedOut));
    // Served from the cache: the third and last login call was made by the submission whose
    // approval failed, as no login was known before it.
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"zorv-bot"}});
    EXPECT_EQ(github->count(Kind::approverLogin), 3u);
}

// ---------------------------------------------------------------------------------------------------------
// Failures: the answer, the audit entry field by field, and nothing left behind

struct SubmitFailure {
    const char* name;
    // Runs the submission to its end and returns how it settled.
    std::function<Settled<PullRequestOutcome>(class SubmitFailureTest&)> run;
    std::optional<ServiceError> error;  // absent: a failure that is no service error
    // A function rather than a value, because member IDs and the clock are known only once the
    // fixture is set up. It is called after run.
    std::function<AuditEntry(class SubmitFailureTest&)> entry;
    std::size_t approvals = 0;     // approval calls made (and failed)
    bool keyFormed = true;         // whether the road got as far as the in-flight key
    std::size_t laterEntries = 0;  // entries of other submissions recorded after this one
};

// GoogleTest picks this up to print a parameter; without it the struct would be shown as raw
// bytes.
void PrintTo(const SubmitFailure& failure, std::ostream* out) { *out << failure.name; }

// Adds a trusted member to octocat and shortcuts that bring a submission to a given point before
// it fails. The cases themselves stand in the table at the end and receive this fixture as their
// argument.
class SubmitFailureTest : public SubmitTest, public ::testing::WithParamInterface<SubmitFailure> {
public:
    Redeemed trusty;
    void SetUp() override {
        // The base set-up has to be called explicitly, as this override replaces it and octocat
        // would otherwise not have joined.
        SubmitTest::SetUp();
        trusty = join("trusty", true);
    }

    // Holds the submission at the read, runs the optional change, and only then lets GitHub
    // answer. This is how cases revoke a member or alter the policy in mid-flight.
    Settled<PullRequestOutcome> readAnswering(const Redeemed& member, PullRequestInfo info,
                                              const std::function<void()>& meanwhile = {}) {
        github->answerLogin("zorv-bot");
        QCoro::Task<PullRequestOutcome> task = submit(member);
        if (meanwhile) meanwhile();
        github->answerPullRequest(std::move(info));
        // An approval that should not happen shows up in the count of approvals instead of a hang.
        if (github->waiting(Kind::approve) > 0) github->answerApprove();
        return settle(std::move(task));
    }
    Settled<PullRequestOutcome> readFailing(GitHubError error) {
        github->answerLogin("zorv-bot");
        // Both answers are queued, so the submission runs to its failure without pausing.
        github->fail(Kind::pullRequest, error);
        return settle(submit(octocat));
    }
    Settled<PullRequestOutcome> approvalFailing(GitHubError error) {
        github->fail(Kind::approve, error);
        return readAnswering(octocat, pullRequestBy("octocat"));
    }
    // For failures where no member can be named in full: just the time, the outcome and the
    // client.
    AuditEntry bare(const std::string& outcome) const { return AuditEntry(seconds(), "pull_request", outcome, client); }
    // For failures between recognising the member and accepting the link, so the member is named
    // but no repository or number.
    AuditEntry beforeLink(const Redeemed& member, const std::string& outcome) const {
        return AuditEntry(seconds(), "pull_request", outcome, client, member.memberID, member.githubLogin);
    }
    // For failures after the key was claimed but before trust is looked up again: the entry
    // carries the trust held when the submission began.
    AuditEntry trustedEntry(const std::string& outcome) const {
        AuditEntry entry = entryFor(trusty, outcome);
        entry.trusted = true;
        return entry;
    }
};

// Checks one failure from every side: the error returned, the audit entry, no approval beyond the
// expected attempts, no comment, no event, no activity line for a decision, and the key given
// back.
TEST_P(SubmitFailureTest, FailsWithNothingLeftBehind) {
    const SubmitFailure& c = GetParam();
    const Settled<PullRequestOutcome> settled = c.run(*this);
    ASSERT_FALSE(settled.value);
    if (c.error) {
        EXPECT_EQ(serviceErrorOf(settled), c.error);
    } else {
        EXPECT_TRUE(settled.errorAs<std::runtime_error>());
    }
    const std::vector<AuditEntry> entries = entriesOf("pull_request");
    // Guards the index below: with too few entries the unsigned subtraction would wrap round.
    // Counting back from the end skips entries of other submissions that finished later.
    ASSERT_GT(entries.size(), c.laterEntries);
    EXPECT_EQ(entries[entries.size() - 1 - c.laterEntries], c.entry(*this));

    EXPECT_EQ(github->count(Kind::approve), c.approvals);
    EXPECT_EQ(github->count(Kind::comment), 0u);
    EXPECT_TRUE(observer->events.empty());
    // Other kinds of line may be present; what must not appear is one that claims the submission
    // was decided.
    for (const ActivityEntry& line : service->recentActivity()) {
        EXPECT_NE(line.kind, ActivityEntry::Kind::approved) << line.text;
        EXPECT_NE(line.kind, ActivityEntry::Kind::unchanged) << line.text;
    }
    if (c.keyFormed) {
        advance(1min);  // past the rate limit of the cases that fill it
        expectKeyReleased(octocat);
        // A case may have revoked trusty, whose token then no longer leads to a member and could
        // not submit again.
        if (service->member(trusty.apiToken)) expectKeyReleased(trusty);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Service, SubmitFailureTest,
    ::testing::Values(
        SubmitFailure{
            "UnknownToken",
            [](SubmitFailureTest& t) { return settle(t.service->submit("zorv_tok_nobody", prLink, t.client)); },
            ServiceError::Simple::unauthorized, [](SubmitFailureTest& t) { return t.bare("unauthorized"); }, 0, false},
        SubmitFailure{"MemberMustBeInvitedAgain",
                      [](SubmitFailureTest& t) {
                          // Writes a state file whose member has a token but no GitHub login, then
                          // replaces the fixture's service with one that loads it. Octocat and
                          // trusty are unknown to the new service, so the key check must stay off
                          // for this case.
                          StateFile state;
                          Member member;
                          member.id = "0000000000aa";
                          member.email = "old@example.com";
                          member.tokenHash = Secrets::hash("zorv_tok_reinvite");
                          member.trusted = true;
                          state.members.push_back(member);
                          // The directory has to exist first, because opening an ofstream does not
                          // create it.
                          std::filesystem::create_directories(t.stateFile().parent_path());
                          // The temporary stream is closed at the end of this statement, so the
                          // content is on file before the service is made from it.
                          std::ofstream(t.stateFile()) << state.encode();
                          t.service = t.make(t.stateFile(), RepositoryPolicy({"octo"}));
                          return settle(t.service->submit("zorv_tok_reinvite", prLink, t.client));
                      },
                      ServiceError::Simple::memberNeedsReinvite,
                      [](SubmitFailureTest& t) {
                          AuditEntry entry = t.bare("member_needs_reinvite");
                          // The ID alone can be added, as this member has no login to record.
                          entry.memberID = "0000000000aa";
                          return entry;
                      },
                      0, false},
        SubmitFailure{"RateLimited",
                      [](SubmitFailureTest& t) {
                          // The clock stands still during the twenty attempts, so the full 60
                          // seconds remain to be waited.
                          for (int i = 0; i < 20; ++i) settle(t.submit(t.octocat, "not a link"));
                          return settle(t.submit(t.octocat));
                      },
                      ServiceError::rateLimited(60),
                      [](SubmitFailureTest& t) { return t.beforeLink(t.octocat, "rate_limited"); }, 0, false},
        SubmitFailure{
            "InvalidLink",
            [](SubmitFailureTest& t) { return settle(t.submit(t.octocat, "http://github.com/Octo/Repo/pull/12")); },
            ServiceError(PullRequestLinkError::Case::notHTTPS),
            [](SubmitFailureTest& t) { return t.beforeLink(t.octocat, "invalid_pr_link"); }, 0, false},
        SubmitFailure{"RepositoryNotAllowed",
                      [](SubmitFailureTest& t) {
                          // Uses the trusted member to show that trust does not reach past the
                          // repository policy. The entry still notes the trust and names the
                          // repository as linked.
                          return settle(t.submit(t.trusty, "https://" ZORV_GITHUB_HOST "/Other/Thing/pull/3"));
                      },
                      ServiceError::Simple::repositoryNotAllowed,
                      [](SubmitFailureTest& t) {
                          AuditEntry entry = t.beforeLink(t.trusty, "repository_not_allowed");
                          entry.repository = "Other/Thing";
                          entry.number = 3;
                          entry.trusted = true;
                          return entry;
                      },
                      0, false},
        SubmitFailure{"SameSubmissionRunning",
                      [](SubmitFailureTest& t) {
                          t.github->answerLogin("zorv-bot");
                          QCoro::Task<PullRequestOutcome> first = t.submit(t.octocat);
                          Settled<PullRequestOutcome> second =
                              settleAtOnce(t.submit(t.octocat, "https://" ZORV_GITHUB_HOST "/octo/REPO/pull/12"));
                          // The first submission ends after the second was refused. Its audit
                          // entry therefore comes last, which is why this case sets laterEntries
                          // to 1.
                          t.github->fail(Kind::pullRequest, GitHubError::notFound);
                          settle(std::move(first));
                          return second;
                      },
                      ServiceError::Simple::busy,
                      [](SubmitFailureTest& t) {
                          AuditEntry entry = t.entryFor(t.octocat, "busy");
                          // The entry keeps the spelling of the refused link, although the key
                          // does not depend on it.
                          entry.repository = "octo/REPO";
                          return entry;
                      },
                      0, true, 1},
        SubmitFailure{"ApproverBusy",
                      [](SubmitFailureTest& t) {
                          std::vector<QCoro::Task<ApproverStatus>> running;
                          // Status queries draw on the same six slots as submissions. With all of
                          // them taken, the submission is refused when it needs the login, after
                          // it has claimed its key.
                          for (int i = 0; i < 6; ++i) running.push_back(t.service->approver());
                          Settled<PullRequestOutcome> settled = settleAtOnce(t.submit(t.octocat));
                          // Frees the slots again, so the later key check is not refused for lack
                          // of one.
                          for (int i = 0; i < 6; ++i) t.github->answerLogin("zorv-bot");
                          for (auto& task : running) settle(std::move(task));
                          return settled;
                      },
                      ServiceError::Simple::busy, [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "busy"); }},
        SubmitFailure{"ApproverLoggedOut",
                      [](SubmitFailureTest& t) {
                          t.github->fail(Kind::approverLogin, GitHubError::notAuthenticated);
                          return settle(t.submit(t.trusty));
                      },
                      ServiceError(GitHubError::notAuthenticated),
                      [](SubmitFailureTest& t) { return t.trustedEntry("gh_not_authenticated"); }},
        SubmitFailure{"ApproverTimedOut",
                      [](SubmitFailureTest& t) {
                          t.github->fail(Kind::approverLogin, GitHubError::timedOut);
                          return settle(t.submit(t.octocat));
                      },
                      ServiceError(GitHubError::timedOut),
                      [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "github_timedOut"); }},
        SubmitFailure{"ReadNotFound", [](SubmitFailureTest& t) { return t.readFailing(GitHubError::notFound); },
                      ServiceError(GitHubError::notFound),
                      [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "github_notFound"); }},
        SubmitFailure{"ReadFailsOtherwise",
                      [](SubmitFailureTest& t) {
                          t.github->answerLogin("zorv-bot");
                          // Not a GitHub error, so it reaches the caller unchanged instead of as a
                          // ServiceError, and the audit entry just says "error".
                          t.github->failOther(Kind::pullRequest, std::make_exception_ptr(std::runtime_error("odd")));
                          return settle(t.submit(t.octocat));
                      },
                      std::nullopt, [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "error"); }},
        SubmitFailure{"AnswerForAnotherNumber",
                      [](SubmitFailureTest& t) {
                          PullRequestInfo info = pullRequestBy("Someone");
                          // The read asked for number 12. An answer about another one is rejected
                          // before its author is considered, so the entry names no author.
                          info.number = 13;
                          // The member's trust is not looked at again before this check.
                          return t.readAnswering(t.trusty, info,
                                                 [&] { t.service->setTrusted(t.trusty.memberID, false); });
                      },
                      ServiceError(GitHubError::unexpectedAnswer),
                      [](SubmitFailureTest& t) { return t.trustedEntry("github_unexpectedAnswer"); }},
        SubmitFailure{"RepositoryDroppedDuringTheRead",
                      [](SubmitFailureTest& t) {
                          return t.readAnswering(t.octocat, pullRequestBy("octocat"),
                                                 [&] { t.service->setPolicy(RepositoryPolicy({"octo/other"})); });
                      },
                      ServiceError::Simple::repositoryNotAllowed,
                      [](SubmitFailureTest& t) {
                          // Restores the policy for the key check, which submits to octo/repo
                          // again. It works from here because the test calls entry after run and
                          // before that check.
                          t.service->setPolicy(RepositoryPolicy({"octo"}));
                          return t.entryFor(t.octocat, "repository_not_allowed");
                      }},
        SubmitFailure{"UnreadableAddress",
                      [](SubmitFailureTest& t) {
                          PullRequestInfo info = pullRequestBy("Someone");
                          // An address that does not read as a pull request link on the expected
                          // host is an unexpected answer, unlike a readable one elsewhere, which
                          // counts as a move.
                          info.url = "https://example.com/octo/repo/pull/12";
                          return t.readAnswering(t.trusty, info,
                                                 [&] { t.service->setTrusted(t.trusty.memberID, false); });
                      },
                      ServiceError(GitHubError::unexpectedAnswer),
                      [](SubmitFailureTest& t) {
                          // Trust as looked up after the read, and the other author, are in the entry.
                          AuditEntry entry = t.entryFor(t.trusty, "github_unexpectedAnswer");
                          entry.author = "Someone";
                          return entry;
                      }},
        SubmitFailure{"HeadIsNoCommitID",
                      [](SubmitFailureTest& t) {
                          PullRequestInfo info = pullRequestBy("octocat");
                          // One digit short of a commit ID. The failure comes before an approval
                          // is tried, so the expected count stays 0.
                          info.headCommit = std::string(39, 'b');
                          return t.readAnswering(t.octocat, info);
                      },
                      ServiceError(GitHubError::unexpectedAnswer),
                      [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "github_unexpectedAnswer"); }},
        SubmitFailure{"RevokedDuringTheRead",
                      [](SubmitFailureTest& t) {
                          // The pull request is trusty's own and would be approved, so being
                          // revoked is the one thing that stops it.
                          return t.readAnswering(t.trusty, pullRequestBy("trusty"),
                                                 [&] { t.service->revokeMember(t.trusty.memberID); });
                      },
                      ServiceError::Simple::unauthorized,
                      [](SubmitFailureTest& t) {
                          // Trusted when the submission began, no longer a member after the read.
                          return t.entryFor(t.trusty, "unauthorized");
                      }},
        SubmitFailure{"ApprovalLoggedOut",
                      [](SubmitFailureTest& t) { return t.approvalFailing(GitHubError::notAuthenticated); },
                      ServiceError(GitHubError::notAuthenticated),
                      [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "gh_not_authenticated"); }, 1},
        SubmitFailure{"ApprovalFails", [](SubmitFailureTest& t) { return t.approvalFailing(GitHubError::failed); },
                      ServiceError(GitHubError::failed),
                      [](SubmitFailureTest& t) { return t.entryFor(t.octocat, "github_failed"); }, 1}),
    [](const ::testing::TestParamInfo<SubmitFailure>& info) { return std::string(info.param.name); });
