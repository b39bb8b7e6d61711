#pragma once

#include "Json.h"
#include "PullRequestInfo.h"
#include "SizeLimits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorv {

// The kind of verdict on one pull request. Written to JSON (API answers, audit records) as its wire name.
struct ApprovalAction {
    enum class Case {
        approved,         // approve the pull request now
        alreadyApproved,  // the approving account's approval already covers the current head commit
        notNeeded,        // no approval of this account is needed
        skipped,          // the pull request is left as it is
    };

    Case value;

    constexpr ApprovalAction(Case c) noexcept : value(c) {}  // NOLINT: implicit on purpose

    static const ApprovalAction approved;
    static const ApprovalAction alreadyApproved;
    static const ApprovalAction notNeeded;
    static const ApprovalAction skipped;

    // "approved", "already_approved", "not_needed", "skipped"
    std::string_view wireName() const noexcept;
    static std::optional<ApprovalAction> fromWireName(std::string_view name) noexcept;

    bool operator==(const ApprovalAction&) const = default;
};

inline constexpr ApprovalAction ApprovalAction::approved{Case::approved};
inline constexpr ApprovalAction ApprovalAction::alreadyApproved{Case::alreadyApproved};
inline constexpr ApprovalAction ApprovalAction::notNeeded{Case::notNeeded};
inline constexpr ApprovalAction ApprovalAction::skipped{Case::skipped};

void to_json(Json& json, const ApprovalAction& action);

// One thing that keeps a pull request from a self-serve approval and that the requester can fix.
struct Refusal {
    struct TooBig {
        std::int64_t files = 0;  // changed files
        std::int64_t lines = 0;  // changed lines
        SizeLimits limits;       // the limits in force
        bool operator==(const TooBig&) const = default;
    };
    struct FailingChecks {
        std::int64_t count = 0;
        bool operator==(const FailingChecks&) const = default;
    };
    struct Draft {
        bool operator==(const Draft&) const = default;
    };

    std::variant<TooBig, FailingChecks, Draft> value;

    static Refusal tooBig(std::int64_t files, std::int64_t lines, SizeLimits limits) {
        return {TooBig{files, lines, limits}};
    }
    static Refusal failingChecks(std::int64_t count) { return {FailingChecks{count}}; }
    static Refusal draft() { return {Draft{}}; }

    // The wire name of the audit record, the API answer and the refusal-comment marker:
    // "too_big", "failing_checks", "draft".
    std::string_view kind() const noexcept;

    // The sentence the requester reads, e.g. "The pull request is a draft."
    std::string text() const;

    bool operator==(const Refusal&) const = default;
};

// One rule a trusted member's pull request was let past.
struct Bypass {
    enum class Case {
        notAuthor,
        draft,
        tooBig,
        failingChecks,
        unknownSize,
        changesRequested,
        ownChangesRequested,
        notNeeded,
    };

    Case value;

    constexpr Bypass(Case c) noexcept : value(c) {}  // NOLINT: implicit on purpose

    static const Bypass notAuthor;
    static const Bypass draft;
    static const Bypass tooBig;
    static const Bypass failingChecks;
    static const Bypass unknownSize;
    static const Bypass changesRequested;
    static const Bypass ownChangesRequested;
    static const Bypass notNeeded;

    // "not_author", "draft", ... as in API answers and audit records.
    std::string_view wireName() const noexcept;
    static std::optional<Bypass> fromWireName(std::string_view name) noexcept;

    // The short phrase of notifications: "someone else's pull request", "a draft", ...
    std::string_view label() const noexcept;

    // The labels in order: "" for none, "a draft and too big", "a draft, too big and failing checks".
    static std::string describe(const std::vector<Bypass>& bypasses);

    bool operator==(const Bypass&) const = default;
};

inline constexpr Bypass Bypass::notAuthor{Case::notAuthor};
inline constexpr Bypass Bypass::draft{Case::draft};
inline constexpr Bypass Bypass::tooBig{Case::tooBig};
inline constexpr Bypass Bypass::failingChecks{Case::failingChecks};
inline constexpr Bypass Bypass::unknownSize{Case::unknownSize};
inline constexpr Bypass Bypass::changesRequested{Case::changesRequested};
inline constexpr Bypass Bypass::ownChangesRequested{Case::ownChangesRequested};
inline constexpr Bypass Bypass::notNeeded{Case::notNeeded};

void to_json(Json& json, const Bypass& bypass);

// Refusals only ever come with `skipped`, bypasses only with `approved`.
struct ApprovalDecision {
    ApprovalAction action = ApprovalAction::skipped;
    std::string reason;  // one or more sentences addressed to the requester
    std::vector<Refusal> refusals;
    std::vector<Bypass> bypassed;

    bool shouldApprove() const noexcept { return action == ApprovalAction::approved; }

    bool operator==(const ApprovalDecision&) const = default;
};

// The decision rules. Pure: no input or output, no clock, no state between calls; safe on any thread.
namespace ApprovalPolicy {

// Whether the approving account approves the pull request now, and why, in one sentence for the
// requester. `approver` is the approving login as gh reported it; it appears in reasons unchanged.
ApprovalDecision decide(const PullRequestInfo& info, std::string_view approver, const SizeLimits& limits, bool trusted,
                        std::optional<std::string_view> requester);

// The sentence for a pull request opened by someone other than the requester.
std::string notTheirs(std::string_view author, std::string_view requester);

}  // namespace ApprovalPolicy

}  // namespace zorv

template <>
struct std::hash<zorv::ApprovalAction> {
    std::size_t operator()(const zorv::ApprovalAction& a) const noexcept { return static_cast<std::size_t>(a.value); }
};

template <>
struct std::hash<zorv::Bypass> {
    std::size_t operator()(const zorv::Bypass& b) const noexcept { return static_cast<std::size_t>(b.value); }
};
