/*
 * Checks the decision whether a pull request gets approved, mainly as a table run through one
 * test. Each row starts from a pull request that would be approved, applies a change, and names
 * the expected action, reason, refusals and bypasses. The rows follow the order in which the rules
 * are met, and a row that breaks several rules shows which one wins or how they add up. For a
 * trusted member many rules turn from a stop into a recorded bypass. The remaining tests cover
 * custom limits and the names and texts that decisions are built from.
 */
#include "ApprovalPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <unordered_set>

using namespace zorv;

namespace {

// head is the current version of the pull request and older an earlier one. Whether a review still
// counts depends on which of them it names.
const std::string head = "1111111111111111111111111111111111111111";
const std::string older = "2222222222222222222222222222222222222222";
// The rows write this account in other letter cases, because names are compared without regard to
// case. The reasons show it as it is written here.
const std::string approver = "Zorv-Bot";

// Open, by the requester, small, green, waiting for a review: approved for anyone.
PullRequestInfo cleanPullRequest() {
    PullRequestInfo info;
    info.number = 7;
    info.title = "Tidy up";
    info.state = "OPEN";
    info.author = "alice";
    // With no objection and no review by the approver, this value is what leads to approval in the
    // last step.
    info.reviewDecision = "REVIEW_REQUIRED";
    info.headCommit = head;
    info.checks = {3, 0, 0};
    // 2 files and 10 + 5 = 15 changed lines are well inside the default limits of 10 files and
    // 3000 lines, so size matters only in rows that set it.
    info.changedFiles = 2;
    info.additions = 10;
    info.deletions = 5;
    return info;
}

using Change = std::function<void(PullRequestInfo&)>;

// One case of the table. The change is applied to a fresh clean pull request, and expected is the
// whole decision, not only its action.
struct Row {
    const char* name;
    Change change;
    bool trusted;
    ApprovalDecision expected;
    // Comes last with a default, so a row names it only when it matters. An empty optional means
    // that no requester is given, and then the question of who opened the pull request is not
    // asked.
    std::optional<std::string> requester = "alice";
};

// The sentences that several rows share are written out in full and not built with the policy's
// own functions, so a change of wording makes the rows fail.
const std::string notTheirsBob =
    "This pull request was opened by bob, not by alice: ZORV approves only your own pull requests.";
const std::string unknownSize =
    "GitHub did not say how big the pull request is, so it is not approved: ask for a real review.";
const std::string ownSentence =
    "Zorv-Bot requested changes on the current version of the code: that stands until the code changes.";
// The reason for a trusted approval is this opening followed by the sentence of each rule that was
// let past, in the order met and joined by spaces.
const std::string trustedPast = "Approved for a trusted member, past: ";

// Refusals go with skipped and bypasses with approved, so each of these builders takes only the
// list that fits its action. A skipped decision may have no refusals: they stand only for what the
// requester can fix.
ApprovalDecision skipped(std::string reason, std::vector<Refusal> refusals = {}) {
    return {ApprovalAction::skipped, std::move(reason), std::move(refusals), {}};
}
ApprovalDecision approved(std::string reason, std::vector<Bypass> bypassed = {}) {
    return {ApprovalAction::approved, std::move(reason), {}, std::move(bypassed)};
}
// Neither this nor an existing approval carries a list. For a trusted member the same finding
// becomes an approval with the notNeeded bypass.
ApprovalDecision notNeeded(std::string reason) { return {ApprovalAction::notNeeded, std::move(reason), {}, {}}; }
ApprovalDecision alreadyApproved() {
    return {ApprovalAction::alreadyApproved, "Zorv-Bot already approved the current version.", {}, {}};
}

// A review without a commit is treated as one of the current version, both for an approval and for
// the approver's own change request.
PullRequestInfo::Review review(std::string author, std::string state, std::optional<std::string> commit) {
    return {std::move(author), std::move(state), std::move(commit)};
}

// Applies the changes in the order given, so the last one wins when two set the same field. The
// copy into a vector is needed because the array behind an initializer_list ends with the call,
// while the returned function runs later.
Change all(std::initializer_list<Change> changes) {
    std::vector<Change> list(changes);
    return [list](PullRequestInfo& info) {
        for (const auto& change : list) change(info);
    };
}
// A state other than OPEN ends the decision before any other rule, for a trusted member too. The
// reason writes it in lower case: CLOSED becomes "closed".
Change state(std::string s) {
    // Captured by value, as in the builders below, because the function runs long after the
    // builder has returned.
    return [s](PullRequestInfo& i) { i.state = s; };
}
// An empty name means an unknown account. When a requester is given, trust does not help against
// that: a trusted member is let past bob's name but not past a missing one.
Change author(std::string a) {
    return [a](PullRequestInfo& i) { i.author = a; };
}
// A refusal for most requesters, and a bypass that is recorded for a trusted member.
Change draft() {
    return [](PullRequestInfo& i) { i.isDraft = true; };
}
// Any number above 0 is a refusal, and 1 changes the sentence to the singular. Checks that are
// only pending do not stop an approval.
Change failing(std::int64_t n) {
    return [n](PullRequestInfo& i) { i.checks.failing = n; };
}
// An empty value means GitHub gave no number, and one missing value is enough to make the size
// unknown. The limits are the last allowed values: 2000 + 1000 = 3000 lines pass, 2001 + 1000 =
// 3001 do not, and 11 files are too many even with 0 lines. A sum that would overflow stays at the
// largest 64-bit number, so the highest count plus 5 still reads as too big and not as negative.
Change size(std::optional<std::int64_t> files, std::optional<std::int64_t> added, std::optional<std::int64_t> deleted) {
    return [=](PullRequestInfo& i) {
        i.changedFiles = files;
        i.additions = added;
        i.deletions = deleted;
    };
}
// Consulted last, when neither the reviews nor a review request have settled the matter. An empty
// or unfamiliar value counts as no review being required.
Change decision(std::string d) {
    return [d](PullRequestInfo& i) { i.reviewDecision = d; };
}
// Replaces the whole list and keeps its order, which matters: the search ends at the approver's
// first approval. With an older approval before one of head, the older one is taken and the pull
// request is approved again.
Change reviews(std::vector<PullRequestInfo::Review> r) {
    return [r](PullRequestInfo& i) { i.latestReviews = r; };
}
// A request for the approver's review settles the matter before the review decision is looked at,
// even when that is APPROVED. It does not lift the approver's own change request on the current
// version.
Change requested(std::vector<std::string> r) {
    return [r](PullRequestInfo& i) { i.requestedReviewers = r; };
}
// For rows that test the starting point itself.
const Change clean = [](PullRequestInfo&) {};

// An untrusted decision ends at the first rule that stops it, except that the refusals of step 4
// are gathered, in the order draft, size, checks. "all three refusals" has 400 + 100 = 500 lines,
// below 3000, and is too big only by its 11 files. A trusted one goes on and collects bypasses,
// but each only once: a change request by carol and the decision CHANGES_REQUESTED together record
// one. A sentence that explains an approval by itself, such as the changed code in step 10, is not
// added once something was bypassed.
const Row rows[] = {
    // Step 1: only open pull requests, for everyone.
    {"closed", state("CLOSED"), false, skipped("The pull request is closed, not open.")},
    {"closed trusted", state("CLOSED"), true, skipped("The pull request is closed, not open.")},
    {"empty state", state(""), true, skipped("The pull request is , not open.")},
    {"merged before own", all({state("MERGED"), author("ZORV-BOT")}), true,
     skipped("The pull request is merged, not open.")},

    // Step 2: the approving account's own pull request, in any letter case.
    {"own pull request", author("zorv-bot"), false,
     skipped("The pull request was opened by the approving account (Zorv-Bot), and GitHub does not let anyone "
             "approve their own."),
     "zorv-bot"},
    {"own pull request trusted", all({author("ZORV-bot"), draft()}), true,
     skipped("The pull request was opened by the approving account (Zorv-Bot), and GitHub does not let anyone "
             "approve their own.")},

    // Step 3: someone else's pull request.
    {"not theirs", author("bob"), false, skipped(notTheirsBob)},
    {"not theirs comes before refusals", all({author("bob"), draft(), failing(2)}), false, skipped(notTheirsBob)},
    {"not theirs trusted", author("bob"), true, approved(trustedPast + notTheirsBob, {Bypass::notAuthor})},
    {"no author trusted", author(""), true,
     skipped("This pull request was opened by an unknown account, not by alice: ZORV approves only your own pull "
             "requests.")},
    {"no author untrusted", author(""), false,
     skipped("This pull request was opened by an unknown account, not by alice: ZORV approves only your own pull "
             "requests.")},
    {"requester in another case", author("Alice"), false, approved("The pull request still needs an approving review."),
     "ALICE"},
    {"no requester", author("bob"), false, approved("The pull request still needs an approving review."), std::nullopt},
    {"no requester, no author", author(""), false, approved("The pull request still needs an approving review."),
     std::nullopt},

    // Step 4: refusals the requester can fix.
    {"all three refusals", all({draft(), failing(2), size(11, 400, 100)}), false,
     skipped("The pull request is a draft. Too big for a self-serve review: 11 files (limit 10), 500 changed lines "
             "(limit 3000); ask for a real review. 2 checks are failing: fix them and submit the link again.",
             {Refusal::draft(), Refusal::tooBig(11, 500, SizeLimits{}), Refusal::failingChecks(2)})},
    {"exactly at the limits", size(10, 2000, 1000), false,
     approved("The pull request still needs an approving review.")},
    {"one line too many", size(10, 2001, 1000), false,
     skipped("Too big for a self-serve review: 10 files (limit 10), 3,001 changed lines (limit 3000); ask for a real "
             "review.",
             {Refusal::tooBig(10, 3001, SizeLimits{})})},
    {"one file too many", size(11, 0, 0), false,
     skipped("Too big for a self-serve review: 11 files (limit 10), 0 changed lines (limit 3000); ask for a real "
             "review.",
             {Refusal::tooBig(11, 0, SizeLimits{})})},
    {"lines saturate", size(1, std::numeric_limits<std::int64_t>::max(), 5), false,
     skipped("Too big for a self-serve review: 1 file (limit 10), 9,223,372,036,854,775,807 changed lines (limit "
             "3000); ask for a real review.",
             {Refusal::tooBig(1, std::numeric_limits<std::int64_t>::max(), SizeLimits{})})},
    {"one failing check", failing(1), false,
     skipped("1 check is failing: fix it and submit the link again.", {Refusal::failingChecks(1)})},
    {"pending checks are no refusal", [](PullRequestInfo& i) { i.checks.pending = 4; }, false,
     approved("The pull request still needs an approving review.")},
    {"trusted past refusals", all({draft(), failing(2), size(11, 400, 100)}), true,
     approved(
         trustedPast +
             "The pull request is a draft. Too big for a self-serve review: 11 files (limit 10), 500 changed "
             "lines (limit 3000); ask for a real review. 2 checks are failing: fix them and submit the link again.",
         {Bypass::draft, Bypass::tooBig, Bypass::failingChecks})},

    // Step 5: a size GitHub did not report.
    {"unknown size", size(std::nullopt, 1, 1), false, skipped(unknownSize)},
    {"unknown additions", size(1, std::nullopt, 1), false, skipped(unknownSize)},
    {"unknown deletions", size(1, 1, std::nullopt), false, skipped(unknownSize)},
    {"draft of unknown size", all({draft(), size(std::nullopt, std::nullopt, std::nullopt)}), false,
     skipped("The pull request is a draft.", {Refusal::draft()})},
    {"trusted past draft, checks and unknown size", all({draft(), failing(2), size(std::nullopt, 1, 1)}), true,
     approved(trustedPast + "The pull request is a draft. 2 checks are failing: fix them and submit the link again. " +
                  unknownSize,
              {Bypass::draft, Bypass::failingChecks, Bypass::unknownSize})},

    // Step 6: the approver's approval of the current version.
    {"already approved", reviews({review("zorv-bot", "APPROVED", head)}), false, alreadyApproved()},
    {"already approved trusted, whatever was recorded",
     all({author("bob"), draft(), size(std::nullopt, 1, 1), reviews({review("ZORV-BOT", "APPROVED", head)})}), true,
     alreadyApproved()},
    {"approval without commit", reviews({review("Zorv-Bot", "APPROVED", std::nullopt)}), false, alreadyApproved()},
    {"comment before approval", reviews({review("zorv-bot", "COMMENTED", older), review("zorv-bot", "APPROVED", head)}),
     false, alreadyApproved()},
    {"approval of an older commit goes on", reviews({review("zorv-bot", "APPROVED", older)}), false,
     approved("The pull request still needs an approving review.")},
    {"scan ends at the first approval",
     reviews({review("zorv-bot", "APPROVED", older), review("zorv-bot", "APPROVED", head)}), false,
     approved("The pull request still needs an approving review.")},
    {"someone else's approval", reviews({review("carol", "APPROVED", head)}), false,
     approved("The pull request still needs an approving review.")},
    {"refusals come before an approval", all({draft(), reviews({review("zorv-bot", "APPROVED", head)})}), false,
     skipped("The pull request is a draft.", {Refusal::draft()})},

    // Step 7: another reviewer's change request.
    {"another reviewer's change request", reviews({review("carol", "CHANGES_REQUESTED", head)}), false,
     skipped("Another reviewer requested changes.")},
    {"change request of an unnamed reviewer", reviews({review("", "CHANGES_REQUESTED", std::nullopt)}), false,
     skipped("Another reviewer requested changes.")},
    {"trusted past another reviewer, recorded once",
     all({reviews({review("carol", "CHANGES_REQUESTED", head)}), decision("CHANGES_REQUESTED")}), true,
     approved(trustedPast + "Another reviewer requested changes.", {Bypass::changesRequested})},

    // Step 8: the approver's own change request.
    {"own change request on the current version", reviews({review("zorv-bot", "CHANGES_REQUESTED", head)}), false,
     skipped(ownSentence)},
    {"own change request without commit", reviews({review("zorv-bot", "CHANGES_REQUESTED", std::nullopt)}), false,
     skipped(ownSentence)},
    {"own change request stands even when requested",
     all({reviews({review("zorv-bot", "CHANGES_REQUESTED", head)}), requested({"zorv-bot"})}), false,
     skipped(ownSentence)},
    {"trusted past own change request",
     all({reviews({review("zorv-bot", "CHANGES_REQUESTED", head)}), decision("CHANGES_REQUESTED")}), true,
     approved(trustedPast + ownSentence, {Bypass::ownChangesRequested})},
    {"trusted past own change request when requested",
     all({reviews({review("zorv-bot", "CHANGES_REQUESTED", head)}), requested({"zorv-bot"})}), true,
     approved(trustedPast + ownSentence, {Bypass::ownChangesRequested})},

    // Step 9: the approver's review was requested.
    {"requested in another case", all({requested({"team-lead", "ZoRv-BoT"}), decision("APPROVED")}), false,
     approved("Zorv-Bot's review was requested.")},
    {"requested past an older own change request",
     all({requested({"zorv-bot"}), reviews({review("zorv-bot", "CHANGES_REQUESTED", older)})}), false,
     approved("Zorv-Bot's review was requested.")},
    {"trusted, requested, not theirs", all({author("bob"), requested({"zorv-bot"})}), true,
     approved(trustedPast + notTheirsBob, {Bypass::notAuthor})},

    // Step 10: by the review decision.
    {"review required", clean, false, approved("The pull request still needs an approving review.")},
    {"already has approvals", decision("APPROVED"), false,
     notNeeded("The pull request already has the approvals it needs.")},
    {"already has approvals trusted", decision("APPROVED"), true,
     approved(trustedPast + "The pull request already has the approvals it needs.", {Bypass::notNeeded})},
    {"code changed since own change request",
     all({decision("CHANGES_REQUESTED"), reviews({review("zorv-bot", "CHANGES_REQUESTED", older)})}), false,
     approved("The code changed since Zorv-Bot's change request, and it is the only one left.")},
    {"code changed since own change request trusted",
     all({decision("CHANGES_REQUESTED"), reviews({review("zorv-bot", "CHANGES_REQUESTED", older)})}), true,
     approved("The code changed since Zorv-Bot's change request, and it is the only one left.")},
    {"code changed, but trusted past something before",
     all({author("bob"), decision("CHANGES_REQUESTED"), reviews({review("zorv-bot", "CHANGES_REQUESTED", older)})}),
     true, approved(trustedPast + notTheirsBob, {Bypass::notAuthor})},
    {"changes requested, review not asked for", decision("CHANGES_REQUESTED"), false,
     skipped("Changes were requested, and Zorv-Bot's review was not asked for.")},
    {"changes requested, review not asked for, trusted", decision("CHANGES_REQUESTED"), true,
     approved(trustedPast + "Changes were requested, and Zorv-Bot's review was not asked for.",
              {Bypass::changesRequested})},
    {"no review decision", decision(""), false, notNeeded("No review is required of Zorv-Bot.")},
    {"unknown review decision", decision("SOMETHING_NEW"), false, notNeeded("No review is required of Zorv-Bot.")},
    {"no review decision trusted", decision(""), true,
     approved(trustedPast + "No review is required of Zorv-Bot.", {Bypass::notNeeded})},

    // Everything a trusted member can be let past, in the order the rules are met.
    {"trusted past everything",
     all({author("bob"), draft(), failing(1), size(20, 3000, 1),
          reviews({review("carol", "CHANGES_REQUESTED", head), review("zorv-bot", "CHANGES_REQUESTED", head)}),
          decision("CHANGES_REQUESTED")}),
     true,
     approved(trustedPast + notTheirsBob +
                  " The pull request is a draft. Too big for a self-serve review: 20 files (limit 10), 3,001 changed "
                  "lines (limit 3000); ask for a real review. 1 check is failing: fix it and submit the link again. "
                  "Another reviewer requested changes. " +
                  ownSentence,
              {Bypass::notAuthor, Bypass::draft, Bypass::tooBig, Bypass::failingChecks, Bypass::changesRequested,
               Bypass::ownChangesRequested})},
};

}  // namespace

TEST(ApprovalPolicy, DecidesByTheRules) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so a change cannot carry over into the next one.
        PullRequestInfo info = cleanPullRequest();
        row.change(info);
        // Both arms of the conditional need the same type, hence the explicit optional. The view
        // points into the row, which outlives the call.
        const std::optional<std::string_view> requester =
            row.requester ? std::optional<std::string_view>(*row.requester) : std::nullopt;
        const ApprovalDecision decision = ApprovalPolicy::decide(info, approver, SizeLimits{}, row.trusted, requester);
        // Compared by wire name, so a failure shows the actions as words.
        EXPECT_EQ(decision.action.wireName(), row.expected.action.wireName());
        EXPECT_EQ(decision.reason, row.expected.reason);
        EXPECT_EQ(decision.refusals, row.expected.refusals);
        EXPECT_EQ(decision.bypassed, row.expected.bypassed);
        // Only approved asks for a new approval; already_approved does not, although the pull
        // request has one.
        EXPECT_EQ(decision.shouldApprove(), decision.action == ApprovalAction::approved);
        // These two checks hold for the whole table, whatever a row expects: refusals come only
        // with skipped, and bypasses only with approved. The reverse is not required, since a
        // closed pull request is skipped without refusals.
        if (!decision.refusals.empty()) {
            EXPECT_EQ(decision.action.wireName(), "skipped");
        }
        if (!decision.bypassed.empty()) {
            EXPECT_EQ(decision.action.wireName(), "approved");
        }
    }
}

TEST(ApprovalPolicy, UsesTheLimitsInForce) {
    PullRequestInfo info = cleanPullRequest();
    info.changedFiles = 1;
    info.additions = 1;
    info.deletions = 0;
    // One file is allowed and no changed line, so 1 + 0 = 1 line is one too many, while the file
    // count is exactly at its limit.
    const SizeLimits tight{1, 0};
    const auto decision = ApprovalPolicy::decide(info, approver, tight, false, "alice");
    EXPECT_EQ(decision.reason,
              "Too big for a self-serve review: 1 file (limit 1), 1 changed line (limit 0); ask for a real review.");
    // A refusal carries the limits it was measured against, so it equals only one built with the
    // same tight limits.
    EXPECT_EQ(decision.refusals, std::vector<Refusal>{Refusal::tooBig(1, 1, tight)});
    // The same pull request passes when one line is allowed, which shows that the limits alone
    // made the difference.
    EXPECT_EQ(ApprovalPolicy::decide(info, approver, SizeLimits{1, 1}, false, "alice").action,
              ApprovalAction::approved);
}

TEST(ApprovalPolicy, NotTheirs) {
    // Both names appear as given, with their letter case kept, though the policy ignores case when
    // it compares them.
    EXPECT_EQ(ApprovalPolicy::notTheirs("Bob", "ALICE"),
              "This pull request was opened by Bob, not by ALICE: ZORV approves only your own pull requests.");
    EXPECT_EQ(ApprovalPolicy::notTheirs("", "alice"),
              "This pull request was opened by an unknown account, not by alice: ZORV approves only your own pull "
              "requests.");
}

TEST(ApprovalAction, WireNames) {
    const std::pair<ApprovalAction, const char*> names[] = {
        {ApprovalAction::approved, "approved"},
        {ApprovalAction::alreadyApproved, "already_approved"},
        {ApprovalAction::notNeeded, "not_needed"},
        {ApprovalAction::skipped, "skipped"},
    };
    // Collects distinct values: if two of the actions compared equal, the set would end with fewer
    // than 4.
    std::unordered_set<ApprovalAction> seen;
    for (const auto& [action, wire] : names) {
        EXPECT_EQ(action.wireName(), wire);
        // Checked in both directions, so a name that was written out can be read back to the same
        // action.
        EXPECT_EQ(ApprovalAction::fromWireName(wire), action);
        EXPECT_EQ(Json(action), Json(wire));
        seen.insert(action);
    }
    EXPECT_EQ(seen.size(), 4u);
    // Names are matched exactly. Another letter case, the C++ spelling, a trailing space or a
    // space in place of the underscore gives no action and no nearest guess.
    for (const char* unknown : {"", "Approved", "alreadyApproved", "approved ", "not needed"})
        EXPECT_EQ(ApprovalAction::fromWireName(unknown), std::nullopt) << unknown;
}

TEST(Bypass, WireNamesAndLabels) {
    struct Named {
        Bypass bypass;
        const char* wire;
        const char* label;
    };
    // The wire name not_needed also belongs to an ApprovalAction. The two types are parsed
    // separately, so the shared name does not clash.
    const Named names[] = {
        {Bypass::notAuthor, "not_author", "someone else's pull request"},
        {Bypass::draft, "draft", "a draft"},
        {Bypass::tooBig, "too_big", "too big"},
        {Bypass::failingChecks, "failing_checks", "failing checks"},
        {Bypass::unknownSize, "unknown_size", "an unknown size"},
        {Bypass::changesRequested, "changes_requested", "another reviewer's change request"},
        {Bypass::ownChangesRequested, "own_changes_requested", "your own change request"},
        {Bypass::notNeeded, "not_needed", "no review needed"},
    };
    // Works as in the test of the actions: two equal bypasses would leave fewer than 8 values.
    std::unordered_set<Bypass> seen;
    for (const auto& named : names) {
        EXPECT_EQ(named.bypass.wireName(), named.wire);
        EXPECT_EQ(named.bypass.label(), named.label);
        EXPECT_EQ(Bypass::fromWireName(named.wire), named.bypass);
        EXPECT_EQ(Json(named.bypass), Json(named.wire));
        seen.insert(named.bypass);
    }
    EXPECT_EQ(seen.size(), 8u);
    // A label is not accepted in place of a wire name: "a draft" is refused although it is the
    // label of draft.
    for (const char* unknown : {"", "notAuthor", "Draft", "too-big", "a draft"})
        EXPECT_EQ(Bypass::fromWireName(unknown), std::nullopt) << unknown;
}

TEST(Bypass, Describe) {
    // Items are separated by commas, and the last two by "and" without a comma; an empty list
    // gives an empty text. describe() does not merge duplicates, so it is the decision that has to
    // record a bypass once.
    const std::pair<std::vector<Bypass>, const char*> cases[] = {
        {{}, ""},
        {{Bypass::draft}, "a draft"},
        {{Bypass::draft, Bypass::tooBig}, "a draft and too big"},
        {{Bypass::draft, Bypass::tooBig, Bypass::failingChecks}, "a draft, too big and failing checks"},
        {{Bypass::notAuthor, Bypass::unknownSize, Bypass::changesRequested, Bypass::notNeeded},
         "someone else's pull request, an unknown size, another reviewer's change request and no review needed"},
        {{Bypass::draft, Bypass::draft}, "a draft and a draft"},
    };
    for (const auto& [list, text] : cases) EXPECT_EQ(Bypass::describe(list), text);
}

TEST(Refusal, KindsAndTexts) {
    EXPECT_EQ(Refusal::tooBig(12, 4500, SizeLimits{}).kind(), "too_big");
    EXPECT_EQ(Refusal::failingChecks(3).kind(), "failing_checks");
    EXPECT_EQ(Refusal::draft().kind(), "draft");
    // The number of changed lines is written with thousands separators, its limit and the number
    // of checks without: 4,500 against 3000 and 1234.
    EXPECT_EQ(Refusal::tooBig(12, 4500, SizeLimits{}).text(),
              "Too big for a self-serve review: 12 files (limit 10), 4,500 changed lines (limit 3000); ask for a real "
              "review.");
    EXPECT_EQ(Refusal::failingChecks(1234).text(), "1234 checks are failing: fix them and submit the link again.");
    // Equality takes in the numbers and the limits, not only the kind, so the table can tell apart
    // two refusals of the same kind.
    EXPECT_NE(Refusal::failingChecks(1), Refusal::failingChecks(2));
    EXPECT_NE(Refusal::tooBig(1, 1, SizeLimits{}), Refusal::tooBig(1, 1, SizeLimits{1, 1}));
}
