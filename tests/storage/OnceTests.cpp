/*
 * Checks that Once grants take to a single caller, first with repeated calls on one thread, then
 * with eight threads racing over fifty rounds.
 */
#include "Once.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace zorv;

TEST(Once, OnlyTheFirstCallerTakesIt) {
    Once once;
    EXPECT_TRUE(once.take());
    EXPECT_FALSE(once.take());
    EXPECT_FALSE(once.take());
}

TEST(Once, ExactlyOneOfManyRacingThreadsWins) {
    for (int round = 0; round < 50; ++round) {
        Once once;
        std::atomic<int> winners = 0;
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                // The threads spin on go until all are started, so their calls overlap instead of
                // running one by one.
                if (once.take()) ++winners;
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        ASSERT_EQ(winners, 1) << "round " << round;
    }
}
