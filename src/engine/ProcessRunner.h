#pragma once

#include <chrono>
#include <cstddef>

#include "CommandRunner.h"

namespace zorv {

// Runs children with posix_spawn: working folder "/", standard input from /dev/null, both outputs into
// pipes read on a thread of the run's own, so neither the child nor the event loop ever waits on the other.
class ProcessRunner final : public CommandRunner {
public:
    // Per stream; more is still read from the pipe and thrown away.
    static constexpr std::size_t outputCap = 1'048'576;
    // After a time-out's SIGTERM, the child gets this long before SIGKILL.
    static constexpr std::chrono::milliseconds defaultKillDelay{2000};
    // After the child ends, how long its pipes may take to deliver their last bytes (a grandchild may hold
    // them open for much longer).
    static constexpr std::chrono::milliseconds drainPass{25};
    static constexpr int drainPasses = 40;

    // Only tests shorten the delay before SIGKILL.
    explicit ProcessRunner(std::chrono::milliseconds killDelay = defaultKillDelay) : killDelay_(killDelay) {}

    QCoro::Task<CommandResult> run(std::string executable, std::vector<std::string> arguments,
                                   CommandEnvironment environment, std::chrono::duration<double> timeout,
                                   std::stop_token cancellation = {}) override;

    // Ends the child of every run in progress, of any runner, as a time-out would: SIGTERM, then SIGKILL
    // to those still running after `killDelay`; returns once every child has ended or been sent SIGKILL.
    // A run whose child is not started yet sends it the signal the moment the child exists. For the
    // app's quit: nobody waits for those answers any more, and a child left running would keep running
    // past its time-out. Runs started afterwards are not touched.
    static void endRunning(std::chrono::milliseconds killDelay = defaultKillDelay);

private:
    std::chrono::milliseconds killDelay_;
};

}  // namespace zorv
