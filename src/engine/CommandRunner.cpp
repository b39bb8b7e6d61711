/*
 * Words the reason a child process gave no result, and copies the calling process's environment
 * into a map that can be handed to a child.
 */
#include "CommandRunner.h"

extern char** environ;

namespace zorv {

namespace {

// As a file manager would name it: "/usr/bin/gh" and "/usr/bin/gh/" are "gh"; "/" stays "/".
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

CommandError CommandError::launchFailed(std::string_view executable) {
    return CommandError(LaunchFailed{"could not start " + std::string(lastPathComponent(executable))});
}

const std::string& CommandError::message() const noexcept {
    static const std::string timedOut = "timed out";
    // The reference points into this error, so it must not outlive it.
    if (const auto* failed = std::get_if<LaunchFailed>(&value)) return failed->message;
    return timedOut;
}

CommandEnvironment currentEnvironment() {
    CommandEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Only the first '=' separates: "A=b=c" gives A the value "b=c". Entries without a name or
        // without '=' are skipped.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        // emplace does not overwrite, so the first of two entries with the same name wins.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

}  // namespace zorv
