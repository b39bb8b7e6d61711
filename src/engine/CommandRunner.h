#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

namespace zorv {

// A child's whole environment: nothing of the calling process is inherited.
using CommandEnvironment = std::map<std::string, std::string>;

struct CommandResult {
    std::int32_t status = 0;  // the exit status, or the signal number when a signal ended the child
    std::string stdout;       // UTF-8, each invalid sequence replaced by U+FFFD
    std::string stderr;
    bool truncated = false;  // either stream produced more than the runner's cap and was cut

    bool operator==(const CommandResult&) const = default;
};

// Why a run produced no result. A non-zero exit status is a result, not one of these.
struct CommandError : std::exception {
    struct LaunchFailed {
        std::string message;  // "could not start gh"
        bool operator==(const LaunchFailed&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };

    using Value = std::variant<LaunchFailed, TimedOut>;
    Value value;

    CommandError(Value v) : value(std::move(v)) {}  // NOLINT: implicit on purpose

    // "could not start " and the executable's last path component; the system's own reason is not kept.
    static CommandError launchFailed(std::string_view executable);
    static CommandError timedOut() { return CommandError(TimedOut{}); }

    bool isLaunchFailed() const { return std::holds_alternative<LaunchFailed>(value); }
    bool isTimedOut() const { return std::holds_alternative<TimedOut>(value); }

    const std::string& message() const noexcept;
    const char* what() const noexcept override { return message().c_str(); }

    friend bool operator==(const CommandError& a, const CommandError& b) { return a.value == b.value; }
};

// The one way the system starts a child process: an executable and an argument list (never a shell
// line), a complete environment, no input, and a time-out.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Fails with CommandError. Stopping `cancellation` while the child runs sends it SIGTERM; the run then
    // reports whatever the child does.
    virtual QCoro::Task<CommandResult> run(std::string executable, std::vector<std::string> arguments,
                                           CommandEnvironment environment, std::chrono::duration<double> timeout,
                                           std::stop_token cancellation = {}) = 0;
};

// The process's environment as a child gets it.
CommandEnvironment currentEnvironment();

}  // namespace zorv
