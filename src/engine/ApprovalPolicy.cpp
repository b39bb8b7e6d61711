/*
 * Turns the facts about a pull request into a decision with a reason for the requester. The rules
 * run in a fixed order and the first one that settles the matter returns. Where a rule would stop
 * an untrusted requester, a trusted one usually has it noted in a local collector and the rules go
 * on; the final approval then lists what was passed over. The name tables give actions and
 * bypasses their wire forms, in both directions.
 */
#include "ApprovalPolicy.h"
#include "UnicodeText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zorv {

namespace {

struct ActionName {
    ApprovalAction::Case action;
    std::string_view wire;
};

// Rows must stand in the order of the enum, because the wire name is looked up by the case's
// numeric value. The reverse lookup searches and does not depend on order.
constexpr std::array<ActionName, 4> actionNames{{
    {ApprovalAction::Case::approved, "approved"},
    {ApprovalAction::Case::alreadyApproved, "already_approved"},
    {ApprovalAction::Case::notNeeded, "not_needed"},
    {ApprovalAction::Case::skipped, "skipped"},
}};

struct BypassName {
    Bypass::Case bypass;
    std::string_view wire;
    std::string_view label;
};

// Indexed by case value like the actions, so a new case needs its row at the same position and a
// larger array size.
constexpr std::array<BypassName, 8> bypassNames{{
    {Bypass::Case::notAuthor, "not_author", "someone else's pull request"},
    {Bypass::Case::draft, "draft", "a draft"},
    {Bypass::Case::tooBig, "too_big", "too big"},
    {Bypass::Case::failingChecks, "failing_checks", "failing checks"},
    {Bypass::Case::unknownSize, "unknown_size", "an unknown size"},
    {Bypass::Case::changesRequested, "changes_requested", "another reviewer's change request"},
    {Bypass::Case::ownChangesRequested, "own_changes_requested", "your own change request"},
    {Bypass::Case::notNeeded, "not_needed", "no review needed"},
}};

const BypassName& entry(Bypass bypass) noexcept { return bypassNames[static_cast<std::size_t>(bypass.value)]; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The rules a trusted member was let past, each with the first reason that held for it.
class Bypasses {
public:
    explicit Bypasses(bool trusted) : trusted_(trusted) {}

    // An untrusted requester gets the decision; for a trusted one the rule is noted and deciding goes on.
    std::optional<ApprovalDecision> hold(Bypass kind, ApprovalAction action, std::string reason) {
        // An empty result means "go on", so callers return only when a decision comes back.
        if (!trusted_) return ApprovalDecision{action, std::move(reason), {}, {}};
        record(kind, std::move(reason));
        return std::nullopt;
    }

    // Two rules can report the same kind, such as a change request seen in the reviews and again
    // in the overall review decision. The second report is dropped, so each kind appears once.
    void record(Bypass kind, std::string reason) {
        const bool known =
            std::any_of(held_.begin(), held_.end(), [&](const auto& pair) { return pair.first == kind; });
        if (!known) held_.emplace_back(kind, std::move(reason));
    }

    // The given reason is used only when no rule was passed over. Otherwise the noted reasons
    // replace it, in the order the rules ran, with the kinds in the same order.
    ApprovalDecision approve(std::string reason) const {
        if (held_.empty()) return {ApprovalAction::approved, std::move(reason), {}, {}};
        std::vector<std::string> reasons;
        std::vector<Bypass> kinds;
        for (const auto& [kind, text] : held_) {
            kinds.push_back(kind);
            reasons.push_back(text);
        }
        return {ApprovalAction::approved,
                "Approved for a trusted member, past: " + joined(reasons, " "),
                {},
                std::move(kinds)};
    }

private:
    bool trusted_;
    std::vector<std::pair<Bypass, std::string>> held_;
};

ApprovalDecision skippedWith(std::string reason) { return {ApprovalAction::skipped, std::move(reason), {}, {}}; }

}  // namespace

std::string_view ApprovalAction::wireName() const noexcept { return actionNames[static_cast<std::size_t>(value)].wire; }

// The match is exact, including case; an unknown name gives an empty result instead of a default.
std::optional<ApprovalAction> ApprovalAction::fromWireName(std::string_view name) noexcept {
    for (const auto& entry : actionNames)
        if (entry.wire == name) return ApprovalAction(entry.action);
    return std::nullopt;
}

void to_json(Json& json, const ApprovalAction& action) { json = std::string(action.wireName()); }

std::string_view Refusal::kind() const noexcept {
    struct Kind {
        std::string_view operator()(const TooBig&) const { return "too_big"; }
        std::string_view operator()(const FailingChecks&) const { return "failing_checks"; }
        std::string_view operator()(const Draft&) const { return "draft"; }
    };
    // Visiting makes the compiler insist on an overload for each alternative, so a new kind of
    // refusal does not build until it has a name here and a sentence below.
    return std::visit(Kind{}, value);
}

std::string Refusal::text() const {
    struct Text {
        std::string operator()(const TooBig& big) const {
            return "Too big for a self-serve review: " + big.limits.describe(big.files, big.lines) +
                   "; ask for a real review.";
        }
        std::string operator()(const FailingChecks& failing) const {
            const std::string n = std::to_string(failing.count);
            return failing.count == 1 ? n + " check is failing: fix it and submit the link again."
                                      : n + " checks are failing: fix them and submit the link again.";
        }
        std::string operator()(const Draft&) const { return "The pull request is a draft."; }
    };
    return std::visit(Text{}, value);
}

std::string_view Bypass::wireName() const noexcept { return entry(*this).wire; }

std::string_view Bypass::label() const noexcept { return entry(*this).label; }

std::optional<Bypass> Bypass::fromWireName(std::string_view name) noexcept {
    for (const auto& named : bypassNames)
        if (named.wire == name) return Bypass(named.bypass);
    return std::nullopt;
}

std::string Bypass::describe(const std::vector<Bypass>& bypasses) {
    std::string out;
    for (std::size_t i = 0; i < bypasses.size(); ++i) {
        // With three labels, the second is preceded by ", " and the third by " and "; with two,
        // the last-item test already holds at the second, so no comma appears.
        if (i > 0) out += i + 1 == bypasses.size() ? " and " : ", ";
        out += bypasses[i].label();
    }
    return out;
}

void to_json(Json& json, const Bypass& bypass) { json = std::string(bypass.wireName()); }

std::string ApprovalPolicy::notTheirs(std::string_view author, std::string_view requester) {
    const std::string who = author.empty() ? std::string("an unknown account") : std::string(author);
    return "This pull request was opened by " + who + ", not by " + std::string(requester) +
           ": ZORV approves only your own pull requests.";
}

// The order of the rules is part of the result. The first two return directly and so bind trusted
// members too; moving a later rule ahead of them would change who can be approved.
ApprovalDecision ApprovalPolicy::decide(const PullRequestInfo& info, std::string_view approver,
                                        const SizeLimits& limits, bool trusted,
                                        std::optional<std::string_view> requester) {
    // The folded login is for comparisons, while the original spelling goes into the sentences.
    const std::string A = UnicodeText::lowercasedASCII(approver);
    const std::string who(approver);
    const std::string author = UnicodeText::lowercasedASCII(info.author);
    Bypasses bypasses(trusted);

    // 1. Only open pull requests, whoever asks.
    if (info.state != "OPEN")
        return skippedWith("The pull request is " + UnicodeText::lowercasedASCII(info.state) + ", not open.");

    // 2. GitHub refuses an approval of one's own pull request.
    if (author == A)
        return skippedWith("The pull request was opened by the approving account (" + who +
                           "), and GitHub does not let anyone approve their own.");

    // 3. Someone else's pull request. Without a named author there is nobody to let it past for.
    if (requester && author != UnicodeText::lowercasedASCII(*requester)) {
        const std::string reason = notTheirs(info.author, *requester);
        // This returns before the collector is asked, so trust does not help when the author is
        // unknown. Without a requester the whole check is skipped.
        if (info.author.empty()) return skippedWith(reason);
        if (auto decision = bypasses.hold(Bypass::notAuthor, ApprovalAction::skipped, reason)) return *decision;
    }

    // 4. What the requester can fix.
    const auto lines = info.changedLines();
    // Both numbers must be present before either is dereferenced below.
    const bool sizeKnown = info.changedFiles && lines;
    std::vector<Refusal> refusals;
    if (info.isDraft) refusals.push_back(Refusal::draft());
    // The limits are inclusive: with a limit of 10 files, 10 pass and 11 are refused. Exceeding
    // either limit is enough.
    if (sizeKnown && (*info.changedFiles > limits.maxChangedFiles || *lines > limits.maxChangedLines))
        refusals.push_back(Refusal::tooBig(*info.changedFiles, *lines, limits));
    if (info.checks.failing >= 1) refusals.push_back(Refusal::failingChecks(info.checks.failing));
    if (!refusals.empty()) {
        // All refusals are gathered before answering, so a draft with failing checks gets both
        // sentences at once and the requester need not discover them one by one.
        if (!trusted) {
            std::vector<std::string> texts;
            for (const Refusal& refusal : refusals) texts.push_back(refusal.text());
            return {ApprovalAction::skipped, joined(texts, " "), refusals, {}};
        }
        // For a trusted member the same findings become notes, and the remaining rules still run.
        for (const Refusal& refusal : refusals) {
            const Bypass kind = std::holds_alternative<Refusal::Draft>(refusal.value)    ? Bypass::draft
                                : std::holds_alternative<Refusal::TooBig>(refusal.value) ? Bypass::tooBig
                                                                                         : Bypass::failingChecks;
            bypasses.record(kind, refusal.text());
        }
    }

    // 5. A size GitHub did not report cannot be held against the limits.
    if (!sizeKnown) {
        if (auto decision = bypasses.hold(Bypass::unknownSize, ApprovalAction::skipped,
                                          "GitHub did not say how big the pull request is, so it is not approved: "
                                          "ask for a real review."))
            return *decision;
    }

    // 6. The approver's own approval of the current head; one of an older commit does not count.
    for (const auto& review : info.latestReviews) {
        if (UnicodeText::lowercasedASCII(review.author) != A || review.state != "APPROVED") continue;
        // An approval without a commit counts as covering the current head. This return also
        // applies to a trusted member and drops the notes taken so far, since nothing is being
        // approved now.
        if (!review.commit || *review.commit == info.headCommit)
            return {ApprovalAction::alreadyApproved, who + " already approved the current version.", {}, {}};
        break;
    }

    // 7. Another reviewer's change request.
    const bool otherChangeRequest = std::any_of(
        info.latestReviews.begin(), info.latestReviews.end(),
        [&](const auto& r) { return UnicodeText::lowercasedASCII(r.author) != A && r.state == "CHANGES_REQUESTED"; });
    if (otherChangeRequest) {
        if (auto decision =
                bypasses.hold(Bypass::changesRequested, ApprovalAction::skipped, "Another reviewer requested changes."))
            return *decision;
    }

    // 8. The approver's own change request stands until the code changes.
    const auto own = std::find_if(info.latestReviews.begin(), info.latestReviews.end(), [&](const auto& r) {
        return UnicodeText::lowercasedASCII(r.author) == A && r.state == "CHANGES_REQUESTED";
    });
    const bool hasOwn = own != info.latestReviews.end();
    // A change request without a commit is treated as current, the cautious reading. One made on
    // an older commit does not stand and is weighed again under the overall review decision.
    const bool ownStands = hasOwn && (!own->commit || *own->commit == info.headCommit);
    const std::string ownSentence =
        who + " requested changes on the current version of the code: that stands until the code changes.";
    if (ownStands) {
        if (auto decision = bypasses.hold(Bypass::ownChangesRequested, ApprovalAction::skipped, ownSentence))
            return *decision;
    }

    // 9. The approver was asked for a review.
    const bool requested =
        std::any_of(info.requestedReviewers.begin(), info.requestedReviewers.end(),
                    [&](const std::string& login) { return UnicodeText::lowercasedASCII(login) == A; });
    // A direct request for this account's review is enough whatever the overall review decision
    // says, so it is tested first.
    if (requested) return bypasses.approve(who + "'s review was requested.");

    // 10. What GitHub says the pull request still needs.
    if (info.reviewDecision == "REVIEW_REQUIRED")
        return bypasses.approve("The pull request still needs an approving review.");

    if (info.reviewDecision == "APPROVED") {
        const std::string reason = "The pull request already has the approvals it needs.";
        // An untrusted requester is told that no approval is needed; a trusted one gets the
        // approval anyway, with this rule listed as passed over.
        if (auto decision = bypasses.hold(Bypass::notNeeded, ApprovalAction::notNeeded, reason)) return *decision;
        return bypasses.approve(reason);
    }

    if (info.reviewDecision == "CHANGES_REQUESTED") {
        // An untrusted requester cannot reach this with another reviewer's request open, as rule 7
        // has returned by then. For a trusted one, that noted request replaces this sentence in
        // the approval.
        if (hasOwn && !ownStands)
            return bypasses.approve("The code changed since " + who +
                                    "'s change request, and it is the only one left.");
        // The approver's request still stands here, so only a trusted member can arrive: rule 8
        // returned for everyone else. That rule also noted the bypass already, so the approval
        // names it once.
        if (hasOwn) {
            if (auto decision = bypasses.hold(Bypass::ownChangesRequested, ApprovalAction::skipped, ownSentence))
                return *decision;
            return bypasses.approve(ownSentence);
        }
        // The overall decision reports a change request, but none of the approver's is among the
        // latest reviews. If rule 7 noted another reviewer's request, its sentence is the one
        // kept.
        const std::string reason = "Changes were requested, and " + who + "'s review was not asked for.";
        if (auto decision = bypasses.hold(Bypass::changesRequested, ApprovalAction::skipped, reason)) return *decision;
        return bypasses.approve(reason);
    }

    // Any review decision other than the three above ends here.
    const std::string reason = "No review is required of " + who + ".";
    if (auto decision = bypasses.hold(Bypass::notNeeded, ApprovalAction::notNeeded, reason)) return *decision;
    return bypasses.approve(reason);
}

}  // namespace zorv
