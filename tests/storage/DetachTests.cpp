/*
 * Runs a timer-driven coroutine through detach, with nobody awaiting it, and watches its effects
 * from outside: a shared integer for success, a handler's string for failure.
 */
#include "Detach.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include "WaitUntil.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// The pointer is taken by value so the suspended coroutine shares ownership of the integer.
QCoro::Task<int> later(std::shared_ptr<int> done, bool fail) {
    co_await QCoro::sleepFor(20ms);
    if (fail) throw std::runtime_error("broke");
    *done = 1;
    co_return 7;
}

}  // namespace

TEST(Detach, AWaitedTaskRunsToItsEndAndHandsOnItsFailure) {
    auto done = std::make_shared<int>(0);
    detach(later(done, false));
    EXPECT_EQ(*done, 0) << "the task waits for its timer, not for anyone awaiting it";
    EXPECT_TRUE(waitUntil([&] { return *done == 1; }, 5s));

    std::string failure;
    detach(later(done, true), [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return !failure.empty(); }, 5s));
    EXPECT_EQ(failure, "broke");

    // Without a handler the failure is dropped, and nothing else happens.
    auto quiet = std::make_shared<int>(0);
    detach(later(quiet, true));
    // The condition is never true, so this waits out 100 ms, ample for the 20 ms timer to fire and
    // the task to throw.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(*quiet, 0);
}
