/*
 * Pins the exact text JsonText writes, which inputs its parser takes, and how ISO8601 turns
 * instants into text and back.
 */
#include "Json.h"

#include <gtest/gtest.h>

using namespace zorv;
using namespace std::chrono;

TEST(JsonText, SortsKeysAndEscapesSlashesOnlyWhenAsked) {
    const Json value = {{"b", "owner/repo"}, {"a", 1}};
    EXPECT_EQ(JsonText::compact(value), R"({"a":1,"b":"owner\/repo"})");
    // An indent of -1 gives the same single line as compact, so only the slash differs.
    EXPECT_EQ(JsonText::write(value, -1, false), R"({"a":1,"b":"owner/repo"})");
    EXPECT_EQ(JsonText::pretty(value), "{\n  \"a\": 1,\n  \"b\": \"owner\\/repo\"\n}");
}

TEST(JsonText, ParseRefusesAnythingButOneWholeText) {
    EXPECT_TRUE(JsonText::parse(R"({"a":[1,2]})").has_value());
    EXPECT_FALSE(JsonText::parse("{").has_value());
    EXPECT_FALSE(JsonText::parse("{} {}").has_value());
    EXPECT_FALSE(JsonText::parse("").has_value());
}

TEST(ISO8601, FormatsWholeSecondsInUTC) {
    const sys_seconds t = sys_days{2025y / March / 1} + 9h + 30min;
    EXPECT_EQ(ISO8601::format(t), "2025-03-01T09:30:00Z");
}

TEST(ISO8601, ParsesZuluAndOffsetsAndRefusesTheRest) {
    const sys_seconds t = sys_days{2025y / March / 1} + 9h + 30min;
    EXPECT_EQ(ISO8601::parse("2025-03-01T09:30:00Z"), t);
    // Offsets are subtracted: 11:30 at +02:00 and 04:00 at -05:30 are both 09:30 UTC.
    EXPECT_EQ(ISO8601::parse("2025-03-01T11:30:00+02:00"), t);
    EXPECT_EQ(ISO8601::parse("2025-03-01T04:00:00-05:30"), t);
    // Each text breaks one rule, in order: no zone, a fraction, 30 February, no T, hour 24, an
    // offset without its colon, nothing at all, a one-digit month, a trailing character.
    for (const char* bad : {"2025-03-01T09:30:00", "2025-03-01T09:30:00.5Z", "2025-02-30T09:30:00Z",
                            "2025-03-01 09:30:00Z", "2025-03-01T24:00:00Z", "2025-03-01T09:30:00+0200",
                            "", "2025-3-01T09:30:00Z", "2025-03-01T09:30:00Zx"}) {
        EXPECT_FALSE(ISO8601::parse(bad).has_value()) << bad;
    }
}
