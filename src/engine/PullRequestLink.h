#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "PullRequestLinkError.h"
#include "PullRequestLinkNames.h"

namespace zorv {

// One pull request, exactly as a member's link named it (letter case kept).
struct PullRequestRef {
    std::string owner;
    std::string repo;
    std::int64_t number = 0;

    // octo/widgets
    std::string slug() const;
    // https://<host>/octo/widgets/pull/42, always on the configured host
    std::string canonicalURL() const;

    bool operator==(const PullRequestRef&) const = default;
};

// The strict reader of pull-request links; its name rules, which every gh argument is checked against,
// are in PullRequestLinkNames.h.
namespace PullRequestLink {

// Bytes of UTF-8, counted after trimming.
inline constexpr std::size_t maxLength = 200;

// Accepts only https://<host>/<owner>/<repo>/pull/<number> (one trailing "/" allowed) and throws
// PullRequestLinkError naming the first thing wrong with anything else.
PullRequestRef parse(std::string_view text);

}  // namespace PullRequestLink

}  // namespace zorv

template <>
struct std::hash<zorv::PullRequestRef> {
    std::size_t operator()(const zorv::PullRequestRef& ref) const noexcept {
        std::size_t h = std::hash<std::string>{}(ref.owner);
        h = h * 31 + std::hash<std::string>{}(ref.repo);
        return h * 31 + std::hash<std::int64_t>{}(ref.number);
    }
};
