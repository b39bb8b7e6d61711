#pragma once

#include <exception>
#include <functional>
#include <utility>

#include <QCoro/QCoroTask>

namespace zorv {

// Starts work that nobody awaits: a button's action, a connection's answer, a refresh loop's turn.
//
// The task is kept alive explicitly until it ends: it is moved into the frame of a coroutine of our
// own, and that frame's Task is dropped at once; QCoro then destroys the frame (and the task with it)
// when it finishes, never earlier, so nothing here outlives the work and the work never outlives its
// frame.
//
// A failure the task ends with goes to `onFailure` when one is given. Without one it is dropped: the
// work reports its own failures (owner actions in the app's notice, requests in their answer), so
// what escapes it has nobody left to tell.
template <typename T>
void detach(QCoro::Task<T>&& task, std::function<void(std::exception_ptr)> onFailure = {}) {
    // g++ 12 rejects some awaited expressions built in place; the task is a named parameter here.
    auto keep = [](QCoro::Task<T> running, std::function<void(std::exception_ptr)> failed) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
            if (failed) failed(std::current_exception());
        }
    };
    [[maybe_unused]] QCoro::Task<void> dropped = keep(std::move(task), std::move(onFailure));
}

}  // namespace zorv
