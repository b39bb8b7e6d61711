/*
 * Checks how counts become text: digits in groups of three, and a size summary whose nouns follow
 * the count.
 */
#include "SizeLimits.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zorv;

TEST(SizeLimits, Grouped) {
    // The lowest int64 has no positive counterpart, so grouping cannot simply negate the value
    // first.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {-999, "-999"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(SizeLimits::grouped(value), text) << value;
}

TEST(SizeLimits, Describe) {
    const SizeLimits limits;
    EXPECT_EQ(limits.describe(12, 4500), "12 files (limit 10), 4,500 changed lines (limit 3000)");
    EXPECT_EQ(limits.describe(1, 1), "1 file (limit 10), 1 changed line (limit 3000)");
    // Limits are printed without grouping, unlike the counts.
    EXPECT_EQ((SizeLimits{1000, 20000}).describe(0, 0), "0 files (limit 1000), 0 changed lines (limit 20000)");
}
