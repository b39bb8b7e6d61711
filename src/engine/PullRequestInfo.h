#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// What `gh pr view --json` reported about one pull request, reduced to what the approval policy reads.
// State words are upper-cased here, once, so that everything downstream compares them exactly.
struct PullRequestInfo {
    struct Review {
        std::string author;                 // reviewer's login; empty when GitHub named none
        std::string state;                  // upper-cased
        std::optional<std::string> commit;  // commit the review was made on; never empty when present

        bool operator==(const Review&) const = default;
    };

    struct Checks {
        std::int64_t passing = 0;
        std::int64_t failing = 0;
        std::int64_t pending = 0;

        bool operator==(const Checks&) const = default;
    };

    // Titles are cut to this many user-perceived characters (extended grapheme clusters).
    static constexpr std::size_t maxTitleCharacters = 200;

    std::int64_t number = 0;
    std::string title;
    std::string state;
    bool isDraft = false;
    std::string author;
    std::string reviewDecision;
    std::vector<std::string> requestedReviewers;
    std::vector<Review> latestReviews;
    std::string headCommit;  // not validated; check with isCommitID before acting on it
    Checks checks;
    std::string url;
    std::optional<std::int64_t> changedFiles;
    std::optional<std::int64_t> additions;
    std::optional<std::int64_t> deletions;

    // additions + deletions, saturating at the largest 64-bit value; absent when either is unknown.
    std::optional<std::int64_t> changedLines() const;

    // Decodes the JSON text gh printed (UTF-8). Throws GitHubError::unexpectedAnswer for anything that
    // does not decode; never returns a partial record.
    static PullRequestInfo decode(std::string_view text);

    // Exactly 40 or 64 characters, each 0-9 or a-f. Upper-case hexadecimal is refused.
    static bool isCommitID(std::string_view text);

    bool operator==(const PullRequestInfo&) const = default;
};

}  // namespace zorv
