/*
 * Runs real child processes and checks what a run reports: exit status, both output streams and
 * truncation, or a CommandError. runShell starts a script and settles the run, and resultOf
 * unwraps the result or records a test failure. Tests that interfere with a run do so from a timer
 * while settle waits, or keep the unsettled run and settle it later. Lower bounds on elapsed time
 * show that a delay was kept, upper bounds that nobody waited for a child's 30-second sleep.
 */
#include "ProcessRunner.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTimer>

#include "SettleTask.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// The scripts find head, sleep and the like through this PATH; nothing else is passed on from the
// test's own environment.
const CommandEnvironment basicEnvironment{{"PATH", "/usr/bin:/bin"}};

// Default arguments are evaluated at each call, so a test that names no runner gets a fresh one.
Settled<CommandResult> runShell(const std::string& script, std::chrono::duration<double> timeout = 10s,
                                ProcessRunner runner = ProcessRunner(),
                                CommandEnvironment environment = basicEnvironment) {
    return settle(runner.run("/bin/sh", {"-c", script}, std::move(environment), timeout));
}

// On a failed run the empty result lets the caller's expectations go on instead of reading an
// empty optional.
CommandResult resultOf(const Settled<CommandResult>& settled) {
    if (!settled.value) ADD_FAILURE() << "the run failed";
    return settled.value.value_or(CommandResult{});
}

}  // namespace

TEST(ProcessRunner, CapsEachStreamAndStillDrainsTheRest) {
    // Writes 2 MiB, twice the cap. If reading stopped at the cap, the full pipe would block head,
    // and the printf after it would never run.
    const CommandResult big = resultOf(runShell("head -c 2097152 /dev/zero; printf 'err!' >&2; exit 0"));
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(big.stdout, std::string(ProcessRunner::outputCap, '\0'));
    EXPECT_EQ(big.stderr, "err!");
    EXPECT_TRUE(big.truncated);

    // Exactly as many bytes as the cap allows: nothing is lost, so the flag must stay off.
    const CommandResult exact = resultOf(runShell("head -c 1048576 /dev/zero | tr '\\0' x"));
    EXPECT_EQ(exact.stdout.size(), ProcessRunner::outputCap);
    EXPECT_FALSE(exact.truncated);

    // One byte over the cap on either stream sets the one shared flag, while the other stream
    // stays whole.
    const CommandResult onStderr = resultOf(runShell("head -c 1048577 /dev/zero >&2; echo out"));
    EXPECT_EQ(onStderr.stderr.size(), ProcessRunner::outputCap);
    EXPECT_EQ(onStderr.stdout, "out\n");
    EXPECT_TRUE(onStderr.truncated);
}

TEST(ProcessRunner, ExitStatusIsAResult) {
    const CommandResult result = resultOf(runShell("echo partial; echo oops >&2; exit 3"));
    // A nonzero exit arrives as a value, not as a CommandError, and keeps the output written
    // before it.
    EXPECT_EQ(result, (CommandResult{3, "partial\n", "oops\n", false}));
}

TEST(ProcessRunner, ChildSeesOnlyTheGivenEnvironmentFolderAndNoInput) {
    ::setenv("ZORV_RUNNER_TEST_SECRET", "must-not-leak", 1);
    CommandEnvironment environment = basicEnvironment;
    environment["GREETING"] = "hello world";
    // cat would wait for input if the child had inherited an open one; with /dev/null it ends at
    // once and prints nothing between the "in=" line and "end".
    const CommandResult result = resultOf(runShell(
        "env; echo cwd=$(pwd); echo in=$(readlink /proc/self/fd/0); cat; echo end", 10s, ProcessRunner(), environment));
    ::unsetenv("ZORV_RUNNER_TEST_SECRET");
    EXPECT_NE(result.stdout.find("GREETING=hello world\n"), std::string::npos) << result.stdout;
    EXPECT_EQ(result.stdout.find("ZORV_RUNNER_TEST_SECRET"), std::string::npos) << result.stdout;
    EXPECT_EQ(result.stdout.find("HOME="), std::string::npos) << result.stdout;
    EXPECT_NE(result.stdout.find("cwd=/\n"), std::string::npos) << result.stdout;
    EXPECT_NE(result.stdout.find("in=/dev/null\nend\n"), std::string::npos) << result.stdout;
}

TEST(ProcessRunner, ChildInheritsNoOtherFileDescriptor) {
    // Opened without close-on-exec, as any library of this process might: only the spawn's own clean-up
    // keeps it from the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 exist in the child anyway, so a stray one below 3 would prove nothing.
    ASSERT_GE(stray, 3);
    const CommandResult result = resultOf(runShell("ls /proc/$$/fd"));
    ::close(stray);
    EXPECT_EQ(result.stdout, "0\n1\n2\n");
}

TEST(ProcessRunner, ArgumentsArePassedAsIsWithoutAShell) {
    ProcessRunner runner;
    // printf applies "[%s]" to each remaining argument in turn. A shell in between would expand
    // $HOME, strip the quotes and split at the semicolon.
    const auto settled =
        settle(runner.run("/usr/bin/printf", {"[%s]", "a b", "$HOME", "'q'", "; rm -rf /"}, basicEnvironment, 10s));
    EXPECT_EQ(resultOf(settled).stdout, "[a b][$HOME]['q'][; rm -rf /]");
}

TEST(ProcessRunner, InvalidUTF8BecomesReplacementCharacters) {
    // Byte \377 never occurs in UTF-8. \342\202 begins a three-byte character that the c cuts
    // short; the two bytes become one replacement, and the c is kept.
    const CommandResult result = resultOf(runShell("printf 'a\\377b\\342\\202c'; printf '\\300' >&2"));
    EXPECT_EQ(result.stdout, "a\uFFFDb\uFFFDc");
    EXPECT_EQ(result.stderr, "\uFFFD");
}

TEST(ProcessRunner, MissingOrUnrunnableExecutableFailsToLaunch) {
    ProcessRunner runner;
    const auto missing = settle(runner.run("/nonexistent/folder/gh", {}, basicEnvironment, 10s));
    // The error carries the whole path, its message only the last component.
    EXPECT_EQ(missing.errorAs<CommandError>(), CommandError::launchFailed("/nonexistent/folder/gh"));
    EXPECT_EQ(std::get<CommandError::LaunchFailed>(missing.errorAs<CommandError>()->value).message,
              "could not start gh");

    // The process ID keeps test processes running side by side from using the same file.
    const auto file = std::filesystem::temp_directory_path() / ("zorv-not-executable-" + std::to_string(::getpid()));
    std::ofstream(file) << "#!/bin/sh\necho hi\n";
    // Without an execute bit the file is found but cannot be started, the second way for a launch
    // to fail.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto notExecutable = settle(runner.run(file.string(), {}, basicEnvironment, 10s));
    std::filesystem::remove(file);
    EXPECT_EQ(notExecutable.errorAs<CommandError>(), CommandError::launchFailed(file.string()));
}

TEST(ProcessRunner, TimeOutTerminatesAndFails) {
    const auto start = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's place, so the signal reaches it directly.
    const auto settled = runShell("echo started; exec sleep 30", 200ms);
    // The output written before the time-out is not reported; the run ends in an error alone.
    EXPECT_EQ(settled.errorAs<CommandError>(), CommandError::timedOut());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ProcessRunner, ChildIgnoringSigtermIsKilledAfterTheDelay) {
    const auto start = std::chrono::steady_clock::now();
    // `exec` keeps the ignored SIGTERM and leaves no grandchild behind.
    const auto settled = runShell("trap '' TERM; exec sleep 30", 200ms, ProcessRunner(300ms));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(settled.errorAs<CommandError>(), CommandError::timedOut());
    // 200 ms until the time-out plus 300 ms until the kill make 500 ms at the least.
    EXPECT_GE(elapsed, 500ms);
    EXPECT_LT(elapsed, 10s);
}

TEST(ProcessRunner, ChildEndingBeforeItsTimeOutIsNotTimedOut) {
    const CommandResult result = resultOf(runShell("sleep 0.1; echo done", 400ms, ProcessRunner(100ms)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stdout, "done\n");
}

TEST(ProcessRunner, GrandchildHoldingThePipeDoesNotHoldUpTheRun) {
    const auto start = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe and keeps it open after the shell has gone, so
    // waiting for end of file would take 30 seconds.
    const CommandResult result = resultOf(runShell("sleep 30 & echo $!"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const pid_t grandchild = std::atoi(result.stdout.c_str());
    // Output that is no number makes atoi return 0, and kill with 0 would signal the test's own
    // process group.
    ASSERT_GT(grandchild, 0) << result.stdout;
    ::kill(grandchild, SIGKILL);
    EXPECT_EQ(result.status, 0);
    // After the child's exit the run still allows this long for remaining output before it gives
    // up on the pipe.
    EXPECT_GE(elapsed, ProcessRunner::drainPass * ProcessRunner::drainPasses);
    EXPECT_LT(elapsed, 5s);
}

TEST(ProcessRunner, CancellationSendsSigtermAndTheRunReportsTheChild) {
    ProcessRunner runner;
    std::stop_source stop;
    QTimer::singleShot(200ms, [&stop] { stop.request_stop(); });
    const auto settled = settle(runner.run("/bin/sleep", {"30"}, basicEnvironment, 20s, stop.get_token()));
    // A child ended by a signal reports the signal's number as its status; cancellation is a
    // result, unlike a time-out.
    EXPECT_EQ(resultOf(settled).status, SIGTERM);

    // A run cancelled before its child exists lets the child run its course.
    std::stop_source early;
    early.request_stop();
    const auto before = settle(runner.run("/bin/sh", {"-c", "exit 4"}, basicEnvironment, 20s, early.get_token()));
    EXPECT_EQ(resultOf(before).status, 4);
}

TEST(ProcessRunner, RunsInParallelWithoutSharingPipes) {
    ProcessRunner runner;
    // Both runs are started before either is settled, so the first is still sleeping when the
    // second writes. A shared pipe would mix up or hold back their output.
    auto first = runner.run("/bin/sh", {"-c", "sleep 0.3; echo one"}, basicEnvironment, 10s);
    auto second = runner.run("/bin/sh", {"-c", "echo two"}, basicEnvironment, 10s);
    const auto a = settle(std::move(first));
    const auto b = settle(std::move(second));
    EXPECT_EQ(resultOf(a).stdout, "one\n");
    EXPECT_EQ(resultOf(b).stdout, "two\n");
}

TEST(ProcessRunner, QuittingEndsTheChildrenOfRunsInProgress) {
    ProcessRunner runner;
    QTimer::singleShot(200ms, [] { ProcessRunner::endRunning(); });
    const auto running = settle(runner.run("/bin/sleep", {"30"}, basicEnvironment, 20s));
    EXPECT_EQ(resultOf(running).status, SIGTERM);

    // Asked before its child exists, the run ends the child as soon as it starts.
    auto starting = runner.run("/bin/sleep", {"30"}, basicEnvironment, 20s);
    ProcessRunner::endRunning();
    EXPECT_EQ(resultOf(settle(std::move(starting))).status, SIGTERM);

    // Runs started afterwards run their course.
    EXPECT_EQ(resultOf(runShell("exit 4")).status, 4);
}

TEST(ProcessRunner, QuittingKillsAChildThatIgnoresSIGTERMAfterTheKillDelay) {
    const std::filesystem::path ready =
        std::filesystem::temp_directory_path() / ("zorv-stubborn-" + std::to_string(::getpid()));
    std::filesystem::remove(ready);
    ProcessRunner runner;
    // The path arrives as "$0", which spares quoting it inside the script. The trap comes before
    // the file is created, so once the file exists, SIGTERM is already ignored.
    auto stubborn =
        runner.run("/bin/sh", {"-c", "trap '' TERM; : > \"$0\"; exec sleep 30", ready.string()}, basicEnvironment, 5s);
    // Polls for up to 1000 × 10 ms, 10 seconds in all.
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(10ms);
    std::filesystem::remove(ready);

    const auto began = std::chrono::steady_clock::now();
    ProcessRunner::endRunning(300ms);
    // endRunning itself blocks until the kill delay has passed, because this child does not react
    // to SIGTERM.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
    EXPECT_EQ(resultOf(settle(std::move(stubborn))).status, SIGKILL);
}
