/*
 * Checks that several coroutines can wait on one result. Each test starts small coroutines that
 * await a SharedResult, then sets it and looks at what they recorded. No event loop is run, so set
 * has to resume the waiters before it returns.
 */
#include "SharedResult.h"

#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace zorv;

namespace {

// The coroutine frame keeps its own copy of result, while heard is only a reference and must
// outlive the task.
QCoro::Task<void> await(SharedResult<std::string> result, std::vector<std::string>& heard, std::string who) {
    std::string value = co_await result;
    heard.push_back(who + ":" + value);
}

QCoro::Task<void> awaitEnd(SharedResult<void> result, int& ended) {
    co_await result;
    ++ended;
}

}  // namespace

TEST(SharedResult, EveryWaiterHearsTheFirstResultInTheOrderTheyCame) {
    SharedResult<std::string> result;
    std::vector<std::string> heard;
    QCoro::Task<void> first = await(result, heard, "a");
    QCoro::Task<void> second = await(result, heard, "b");
    EXPECT_TRUE(heard.empty());

    EXPECT_TRUE(result.set("one"));
    EXPECT_EQ(heard, (std::vector<std::string>{"a:one", "b:one"}));
    EXPECT_FALSE(result.set("two")) << "a later answer is dropped";

    QCoro::Task<void> late = await(result, heard, "c");
    EXPECT_EQ(heard.back(), "c:one") << "one who comes after it is set gets it at once";
    EXPECT_TRUE(first.isReady() && second.isReady() && late.isReady());
}

TEST(SharedResult, AnEndWithoutAValueResumesItsWaitersOnce) {
    int ended = 0;
    QCoro::Task<void> waiting;
    {
        SharedResult<void> end;
        // The coroutine's copy of end outlives the block, and leaving the block must not resume it
        // again.
        waiting = awaitEnd(end, ended);
        EXPECT_FALSE(end.isSet());
        EXPECT_TRUE(end.set());
        EXPECT_TRUE(end.isSet());
    }
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(waiting.isReady());
}
