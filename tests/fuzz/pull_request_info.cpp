// PullRequestInfo::decode on any bytes: only GitHubError::unexpectedAnswer escapes, and a decoded
// record keeps the promises the approval policy relies on.

#include <algorithm>

#include "FuzzCheck.h"
#include "GitHubError.h"
#include "Json.h"
#include "PullRequestInfo.h"
#include "UnicodeText.h"

using namespace zorv;
using zorv::fuzz::bytes;

namespace {

bool hasLowerCaseASCII(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bytes(data, size);
    PullRequestInfo info;
    try {
        info = PullRequestInfo::decode(text);
    } catch (const GitHubError& error) {
        FUZZ_REQUIRE(error == GitHubError::unexpectedAnswer);
        return 0;
    }

    // Whatever decoded was one JSON object.
    const auto root = JsonText::parse(text);
    FUZZ_REQUIRE(root && root->is_object());

    FUZZ_REQUIRE(!hasLowerCaseASCII(info.state));
    FUZZ_REQUIRE(!hasLowerCaseASCII(info.reviewDecision));
    for (const auto& review : info.latestReviews) {
        FUZZ_REQUIRE(!hasLowerCaseASCII(review.state));
        FUZZ_REQUIRE(!review.commit || !review.commit->empty());
    }
    FUZZ_REQUIRE(info.author != "app/");

    // The title is the start of gh's title, cut only where it is longer than the limit.
    const auto title = root->find("title");
    const std::string full = title != root->end() && title->is_string() ? title->get<std::string>() : "";
    FUZZ_REQUIRE(UnicodeText::isValidUTF8(info.title));
    FUZZ_REQUIRE(full.compare(0, info.title.size(), info.title) == 0);
    if (full.size() <= PullRequestInfo::maxTitleCharacters) FUZZ_REQUIRE(info.title == full);
    if (info.title.size() < full.size()) FUZZ_REQUIRE(!info.title.empty());

    // Every entry of the rollup is counted once.
    const auto rollup = root->find("statusCheckRollup");
    const std::int64_t entries =
        rollup != root->end() && rollup->is_array() ? static_cast<std::int64_t>(rollup->size()) : 0;
    FUZZ_REQUIRE(info.checks.passing + info.checks.failing + info.checks.pending == entries);

    for (const auto& count : {info.changedFiles, info.additions, info.deletions}) FUZZ_REQUIRE(!count || *count >= 0);
    if (const auto lines = info.changedLines()) FUZZ_REQUIRE(*lines >= *info.additions && *lines >= *info.deletions);
    return 0;
}
