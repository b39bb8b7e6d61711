#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zorv {

// One result that any number of coroutines await: whoever awaits before it is set is resumed when it
// is, and whoever awaits after gets it at once. Copies share one result. The first `set` wins; later
// ones change nothing and say so, which is all a race between two answers needs.
//
// For one thread only (the main loop): waiters are resumed inline, in the order they began waiting,
// from inside `set`.
template <typename T>
class SharedResult {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    bool isSet() const { return state_->value.has_value(); }

    // False, and nothing changes, when the result was set before.
    template <typename... Value>
    bool set(Value&&... value) {
        if (state_->value) return false;
        // A waiter may drop the last other copy while it runs; this one keeps the state until the end.
        const std::shared_ptr<State> state = state_;
        state->value.emplace(std::forward<Value>(value)...);
        const std::vector<std::coroutine_handle<>> waiters = std::move(state->waiters);
        state->waiters.clear();
        for (const std::coroutine_handle<> waiter : waiters) waiter.resume();
        return true;
    }

    // Each waiter gets a copy of the result.
    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            T await_resume() const {
                if constexpr (!std::is_void_v<T>) return *state->value;
            }
        };
        return Awaiter{state_};
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zorv
