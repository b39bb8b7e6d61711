#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

// QCoro::waitFor never returns when the awaited task throws, so tests wait for a task that settles
// either way and then look at the value or the error.
template <typename T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr error;

    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

struct Done {};

// A wait for a stand-in's answer takes milliseconds; one this long is a call nobody will answer.
inline constexpr std::chrono::seconds settleLimit{5};

// What settle throws when it gives up, after it has recorded the failure, so that the test stops there
// rather than go on without a result.
struct SettleTimedOut : std::runtime_error {
    SettleTimedOut() : std::runtime_error("settle gave up waiting (see the failure above)") {}
};

// Runs the task to its end on a nested event loop. A task still waiting after settleLimit fails the test
// at the caller's line and throws SettleTimedOut; the task is left suspended, never resumed or freed here.
template <typename T>
Settled<std::conditional_t<std::is_void_v<T>, Done, T>> settle(
    QCoro::Task<T> task, std::source_location caller = std::source_location::current()) {
    using V = std::conditional_t<std::is_void_v<T>, Done, T>;
    // Shared with the coroutine, which may outlive this call when it gives up.
    struct State {
        Settled<V> settled;
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<State> state) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                state->settled.value = Done{};
            } else {
                state->settled.value = co_await inner;
            }
        } catch (...) {
            state->settled.error = std::current_exception();
        }
        state->done = true;
        if (state->loop) state->loop->quit();
    };
    const QCoro::Task<> running = wrapper(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(settleLimit, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        ADD_FAILURE_AT(caller.file_name(), static_cast<int>(caller.line()))
            << "the call settled in " << caller.function_name() << " was still waiting after " << settleLimit.count()
            << " s";
        throw SettleTimedOut();
    }
    return std::move(state->settled);
}
