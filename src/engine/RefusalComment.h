#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApprovalPolicy.h"

namespace zorv {

// The one comment posted on a pull request that was refused for a reason its author can fix. Its last
// line is a hidden marker naming the refusals and the head commit, so the same refusal is never posted twice.
namespace RefusalComment {

// Longest marker isMarker accepts, in bytes of UTF-8.
inline constexpr std::size_t maxMarkerLength = 200;

// "<!-- zorv:refused:draft+failing_checks:<head> -->"; nothing without refusals or when the head is not
// a commit id.
std::optional<std::string> marker(const std::vector<Refusal>& refusals, std::string_view head);

// Whether the text has the marker's shape; the kinds are checked only for their letters.
bool isMarker(std::string_view text);

// The whole comment, the marker as its last line.
std::string body(const std::vector<Refusal>& refusals, std::string_view marker);

}  // namespace RefusalComment

}  // namespace zorv
