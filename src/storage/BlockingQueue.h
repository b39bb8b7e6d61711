#pragma once

#include <type_traits>
#include <utility>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace zorv {

// Runs calls that block their thread (the keychain, which can wait long on a locked keyring) one at a
// time on a thread of its own, so the awaiting coroutine and its event loop keep going meanwhile.
// Closures run in the order they were submitted and never overlap; closures of two queues may.
class BlockingQueue {
public:
    explicit BlockingQueue(const QString& label);
    // Waits for the closure that is running and those still queued: a closure always runs to its end.
    ~BlockingQueue();

    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    const QString& label() const { return name_; }

    // Submits `work` at once (the task starts eagerly) and resumes the caller, on the caller's own thread
    // and event loop, with the closure's result. A caller that stops waiting (its task is dropped) does
    // not stop the closure. The result must be copyable.
    // `work` is taken by value: the coroutine frame must own it, not refer to the caller's.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work&>> run(Work work) {
        using Result = std::invoke_result_t<Work&>;
        QFuture<Result> future = QtConcurrent::run(&pool_, std::move(work));
        if constexpr (std::is_void_v<Result>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    }

private:
    QString name_;
    QThreadPool pool_;
};

}  // namespace zorv
