/*
 * Lets tests run code that starts commands without starting any. A test queues results with
 * answer() and errors with fail(); run() logs its arguments and then consumes the oldest queued
 * reply, so replies must be queued in the order the code under test runs its commands.
 */
#pragma once

#include <deque>
#include <stdexcept>
#include <variant>

#include "CommandRunner.h"

// Stands in for child processes: records every run and answers from a queue of results and errors.
class ScriptedCommandRunner final : public zorv::CommandRunner {
public:
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        zorv::CommandEnvironment environment;
        std::chrono::duration<double> timeout;
    };
    using Reply = std::variant<zorv::CommandResult, zorv::CommandError>;

    std::deque<Reply> replies;
    std::vector<Call> calls;

    void answer(std::string stdoutText, std::int32_t status = 0, std::string stderrText = {}, bool truncated = false) {
        replies.push_back(zorv::CommandResult{status, std::move(stdoutText), std::move(stderrText), truncated});
    }
    void fail(zorv::CommandError error) { replies.push_back(std::move(error)); }

    QCoro::Task<zorv::CommandResult> run(std::string executable, std::vector<std::string> arguments,
                                         zorv::CommandEnvironment environment, std::chrono::duration<double> timeout,
                                         std::stop_token) override {
        // Logged before the queue is looked at, so a run that finds no reply left still shows up
        // in calls.
        calls.push_back({std::move(executable), std::move(arguments), std::move(environment), timeout});
        if (replies.empty()) throw std::logic_error("no scripted reply left");
        Reply reply = std::move(replies.front());
        replies.pop_front();
        // Thrown inside the coroutine, so the error is kept in the task and surfaces where the
        // caller awaits it.
        if (auto* error = std::get_if<zorv::CommandError>(&reply)) throw *error;
        co_return std::get<zorv::CommandResult>(std::move(reply));
    }
};
