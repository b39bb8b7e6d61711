#pragma once

#include <string_view>

namespace zorv {

// The name rules of pull-request links, which the configuration's repository list, the GitHub client
// and the service also check names against. The link parser itself is in PullRequestLink.h.
namespace PullRequestLink {

// An owner or GitHub login: 1 to 39 ASCII letters, digits or "-", not starting with "-".
bool isValidOwner(std::string_view text);
// 1 to 100 ASCII letters, digits, ".", "_" or "-"; not starting with "-"; not "." or "..".
bool isValidRepo(std::string_view text);
// 1 to 9 digits without a leading zero.
bool isValidNumber(std::string_view text);

}  // namespace PullRequestLink

}  // namespace zorv
