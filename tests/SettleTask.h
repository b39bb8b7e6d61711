#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <QCoro/QCoroTask>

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

template <typename T>
Settled<std::conditional_t<std::is_void_v<T>, Done, T>> settle(QCoro::Task<T> task) {
    using V = std::conditional_t<std::is_void_v<T>, Done, T>;
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Settled<V>> {
        Settled<V> settled;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                settled.value = Done{};
            } else {
                settled.value = co_await inner;
            }
        } catch (...) {
            settled.error = std::current_exception();
        }
        co_return settled;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}
