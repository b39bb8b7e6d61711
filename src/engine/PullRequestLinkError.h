#pragma once

#include <exception>
#include <string>

namespace zorv {

// Why a submitted pull-request link was refused; each case has one sentence for the requester.
struct PullRequestLinkError : std::exception {
    enum class Case {
        empty,
        tooLong,
        illegalCharacter,
        notHTTPS,
        notGitHub,
        extraParts,
        notAPullRequest,
        badOwner,
        badRepo,
        badNumber,
    };

    Case value;

    PullRequestLinkError(Case c) : value(c) {}  // NOLINT: implicit on purpose

    // The sentence for the requester; what() keeps its own short text.
    const std::string& message() const noexcept;
    const char* what() const noexcept override { return "invalid pull request link"; }

    friend bool operator==(const PullRequestLinkError& a, const PullRequestLinkError& b) noexcept {
        return a.value == b.value;
    }
};

}  // namespace zorv

template <>
struct std::hash<zorv::PullRequestLinkError> {
    std::size_t operator()(const zorv::PullRequestLinkError& e) const noexcept {
        return static_cast<std::size_t>(e.value);
    }
};
