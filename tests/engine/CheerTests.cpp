/*
 * Checks the cheer texts and the random choice among them. The first test pins pool sizes and
 * selected lines, so rewording or reordering those fails here. The later tests draw many times:
 * one compares what the pickers return with the pools themselves, another counts raw indexes to
 * see that no position is favoured. No seed is set here, but sample sizes and tolerances are wide
 * enough that a chance failure is practically impossible.
 */
#include "Cheer.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace zorv;

namespace {

// With 600 draws a fair picker misses one given line of a seven-line pool with probability
// (6/7)^600, around 10^-40. Equal sizes plus membership of each seen line show that both sets
// match; a line listed twice in the pool would make the sizes differ.
void expectEveryLineAndNoOther(const std::vector<std::string>& pool, const std::function<std::string()>& pick) {
    std::map<std::string, int> seen;
    for (int i = 0; i < 600; ++i) ++seen[pick()];
    EXPECT_EQ(seen.size(), pool.size());
    for (const auto& [line, count] : seen) {
        EXPECT_NE(std::find(pool.begin(), pool.end(), line), pool.end()) << line;
        // randomLine gives this text for an empty pool, so seeing it would mean the picker drew
        // from nothing.
        EXPECT_NE(line, "ZORV!");
    }
}

}  // namespace

TEST(Cheer, PoolsHoldTheirLinesInOrder) {
    EXPECT_EQ(Cheer::pool(ApprovalAction::approved).size(), 7u);
    EXPECT_EQ(Cheer::pool(ApprovalAction::approved).front(), "ZORV! Tovik!");
    EXPECT_EQ(Cheer::pool(ApprovalAction::approved).back(),
              "Approval delivered. The diff has been spiritually reviewed.");
    for (ApprovalAction action :
         {ApprovalAction::alreadyApproved, ApprovalAction::notNeeded, ApprovalAction::skipped}) {
        EXPECT_EQ(Cheer::pool(action).size(), 3u);
    }
    EXPECT_EQ(Cheer::pool(ApprovalAction::notNeeded)[0], "Nobody needs your ZORV here. Tovik is proud of you anyway.");
    EXPECT_EQ(Cheer::pool(ApprovalAction::notNeeded)[2], "No approval needed. Enjoy the free time!");
    EXPECT_EQ(Cheer::pool(ApprovalAction::skipped)[0], "Not this one! Tovik says: not today.");
    EXPECT_EQ(Cheer::pool(ApprovalAction::skipped)[2], "No stamp this time. The thumb stays in its pocket.");
    EXPECT_NE(Cheer::pool(ApprovalAction::notNeeded)[1].find("Zorvane"), std::string::npos);
    EXPECT_NE(Cheer::pool(ApprovalAction::skipped)[1].find("Zorvane"), std::string::npos);
    EXPECT_EQ(Cheer::trustedPool(),
              (std::vector<std::string>{"Trusted hands, no questions asked. ZORV! Tovik!",
                                        "VIP lane: approved past the velvet rope. ZORV!",
                                        "The checks wanted a word. Tovik said: not for this one. Approved!"}));
}

TEST(Cheer, PicksReachEveryLineOfTheirPoolOnly) {
    for (ApprovalAction action : {ApprovalAction::approved, ApprovalAction::alreadyApproved, ApprovalAction::notNeeded,
                                  ApprovalAction::skipped}) {
        expectEveryLineAndNoOther(Cheer::pool(action), [action] { return Cheer::line(action); });
    }
    expectEveryLineAndNoOther(Cheer::trustedPool(), [] { return Cheer::trustedLine(); });
}

TEST(Cheer, EmptyPoolGivesTheShortCheer) { EXPECT_EQ(Cheer::randomLine({}), "ZORV!"); }

TEST(Cheer, IndexesAreUniform) {
    // Catches a skewed mapping from random bits to indexes: each of 30000 draws lands within 7 standard
    // deviations of 10000.
    std::map<std::size_t, int> counts;
    for (int i = 0; i < 30000; ++i) ++counts[Cheer::uniformIndex(3)];
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [index, count] : counts) {
        EXPECT_LT(index, 3u);
        // One count has a standard deviation of sqrt(30000 * 1/3 * 2/3), about 82, so 600 is a
        // little over seven of them.
        EXPECT_NEAR(count, 10000, 600);
    }
    EXPECT_EQ(Cheer::uniformIndex(1), 0u);
}
