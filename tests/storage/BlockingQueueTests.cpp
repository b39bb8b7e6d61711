#include "BlockingQueue.h"

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zorv;
using namespace std::chrono_literals;

TEST(BlockingQueue, RunsClosuresInOrderOffTheCallerWithTheirOwnResults) {
    BlockingQueue queue(QStringLiteral(ZORV_BUNDLE_IDENTIFIER ".keychain"));
    EXPECT_EQ(queue.label(), QStringLiteral("org.zorv.ZORV.keychain"));

    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto note = [&](int which) {
        const std::lock_guard guard(lock);
        order.push_back(which);
        threads.push_back(std::this_thread::get_id());
    };

    // The first closure holds the queue until both calls are issued, so the second one has to wait for it.
    QCoro::Task<std::string> first = queue.run([&, opened] {
        opened.wait_for(10s);  // bounded, so a queue that blocks its caller fails instead of hanging
        note(1);
        return std::string("first");
    });
    QCoro::Task<int> second = queue.run([&] {
        note(2);
        return 2;
    });
    gate.set_value();

    EXPECT_EQ(QCoro::waitFor(second), 2);
    EXPECT_EQ(QCoro::waitFor(first), "first");
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[0], threads[1]);

    bool ran = false;
    QCoro::waitFor(queue.run([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(BlockingQueue, ABlockedClosureLeavesTheEventLoopRunning) {
    BlockingQueue queue(QStringLiteral("test.blocking"));
    std::promise<void> release;
    std::future<void> released = release.get_future();
    bool timerFired = false;

    // The closure blocks until a timer on the caller's loop releases it: that can only happen while the
    // caller keeps serving its events. The bound only keeps a broken build from hanging.
    QTimer::singleShot(1ms, [&] {
        timerFired = true;
        release.set_value();
    });
    const bool releasedByTimer = QCoro::waitFor(queue.run(
        [released = std::move(released)]() mutable { return released.wait_for(10s) == std::future_status::ready; }));
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(releasedByTimer);
}

TEST(BlockingQueue, ACallerThatStopsWaitingDoesNotStopTheClosure) {
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    {
        BlockingQueue queue(QStringLiteral("test.dropped"));
        {
            QCoro::Task<int> dropped = queue.run([&finished] {
                finished.set_value();
                return 1;
            });
        }
        // Leaving the scope waits for the closure that is still queued or running.
    }
    EXPECT_EQ(done.wait_for(0s), std::future_status::ready);
    QCoreApplication::processEvents();  // lets the abandoned coroutine resume and end
}
