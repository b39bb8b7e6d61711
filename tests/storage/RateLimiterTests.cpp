#include "RateLimiter.h"

#include <gtest/gtest.h>

using namespace zorv;
using namespace std::chrono;
using Seconds = RateLimiter::Seconds;

namespace {

const RateLimiter::Time t0 = sys_days{2025y / March / 1};

RateLimiter::Time at(double seconds) { return t0 + duration_cast<system_clock::duration>(Seconds(seconds)); }

}  // namespace

TEST(RateLimiter, WaitsUntilTheOldestRecentEventLeavesTheWindow) {
    RateLimiter limiter;
    for (int i = 0; i < 10; ++i) limiter.record("k", 900s, at(0));
    EXPECT_EQ(limiter.retryAfter("k", 10, 900s, at(0)), Seconds(900));
    EXPECT_EQ(limiter.retryAfter("k", 10, 900s, at(899.5)), Seconds(1));  // at least one second
    EXPECT_EQ(limiter.retryAfter("k", 10, 900s, at(600)), Seconds(300));
    EXPECT_EQ(limiter.retryAfter("k", 10, 900s, at(900)), std::nullopt);  // a window old is no longer recent
    EXPECT_EQ(limiter.retryAfter("other", 0, 900s, at(0)), std::nullopt);
    EXPECT_EQ(limiter.retryAfter("k", 0, 900s, at(901)), std::nullopt);  // nothing recent, whatever the limit
}

TEST(RateLimiter, CountsOnlyRecentEventsAndNeverRecordsWhenAsked) {
    RateLimiter limiter;
    limiter.record("k", 10s, at(0));
    for (int i = 0; i < 9; ++i) limiter.record("k", 100s, at(50));
    // The first event is still stored (it was recorded with its own window) but is no longer recent.
    EXPECT_EQ(limiter.retryAfter("k", 10, 100s, at(120)), std::nullopt);
    EXPECT_EQ(limiter.retryAfter("k", 9, 100s, at(120)), Seconds(30));
    EXPECT_EQ(limiter.events.at("k").size(), 10u);
    // An event dated after now still counts.
    limiter.record("late", 60s, at(100));
    EXPECT_EQ(limiter.retryAfter("late", 1, 60s, at(40)), Seconds(120));
}

TEST(RateLimiter, RecordPrunesOnlyItsOwnKey) {
    RateLimiter limiter;
    for (int i = 0; i < 5; ++i) {
        limiter.record("a", 60s, at(i));
        limiter.record("b", 60s, at(i));
    }
    limiter.record("a", 60s, at(3600));
    EXPECT_EQ(limiter.events.at("a"), std::vector<RateLimiter::Time>{at(3600)});
    EXPECT_EQ(limiter.events.at("b").size(), 5u);
}
