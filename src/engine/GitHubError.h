#pragma once

#include <exception>
#include <string>

namespace zorv {

// The one error of everything that talks to GitHub. It carries no text of gh's output.
struct GitHubError : std::exception {
    enum class Case {
        ghMissing,
        cannotRun,
        notAuthenticated,
        notFound,
        timedOut,
        unexpectedAnswer,
        failed,
    };

    Case value;

    GitHubError(Case c) : value(c) {}  // NOLINT: implicit on purpose, `throw GitHubError::Case::x`

    static const GitHubError ghMissing;
    static const GitHubError cannotRun;
    static const GitHubError notAuthenticated;
    static const GitHubError notFound;
    static const GitHubError timedOut;
    static const GitHubError unexpectedAnswer;
    static const GitHubError failed;

    // The case name exactly as spelled above; audit codes are built from it.
    const std::string& message() const noexcept;
    const char* what() const noexcept override { return message().c_str(); }

    friend bool operator==(const GitHubError& a, const GitHubError& b) noexcept { return a.value == b.value; }
};

}  // namespace zorv

template <>
struct std::hash<zorv::GitHubError> {
    std::size_t operator()(const zorv::GitHubError& e) const noexcept { return static_cast<std::size_t>(e.value); }
};
