/*
 * Pins down the JSON writer and reader and the ISO 8601 time conversion. Written JSON has sorted
 * keys and a fixed slash style, and reading accepts one complete text or returns nothing. Times
 * are read with Z or an offset, held as whole seconds in UTC and written back with Z.
 */
#include "Json.h"

#include <gtest/gtest.h>

using namespace zorv;
using namespace std::chrono;

TEST(JsonText, SortsKeysAndEscapesSlashesOnlyWhenAsked) {
    const Json value = {{"b", "owner/repo"}, {"a", 1}};
    EXPECT_EQ(JsonText::compact(value), R"({"a":1,"b":"owner\/repo"})");
    // An indent of -1 keeps everything on one line; the last argument turns slash escaping off.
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
    EXPECT_EQ(ISO8601::parse("2025-03-01T11:30:00+02:00"), t);
    // The offset is subtracted to reach UTC: 04:00 minus -05:30 is 09:30, just as 11:30 minus
    // 02:00 is.
    EXPECT_EQ(ISO8601::parse("2025-03-01T04:00:00-05:30"), t);
    for (const char* bad :
         {"2025-03-01T09:30:00", "2025-03-01T09:30:00.5Z", "2025-02-30T09:30:00Z", "2025-03-01 09:30:00Z",
          "2025-03-01T24:00:00Z", "2025-03-01T09:30:00+0200", "", "2025-3-01T09:30:00Z", "2025-03-01T09:30:00Zx"}) {
        EXPECT_FALSE(ISO8601::parse(bad).has_value()) << bad;
    }
}

TEST(ISO8601, TakesOnlyMomentsItCanWriteBack) {
    for (const char* edge : {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z"})
        EXPECT_EQ(ISO8601::format(ISO8601::parse(edge).value()), edge);
    // The local time may sit at the edge of the range as long as its UTC moment is inside: 00:30
    // plus one hour is 01:30 in year 0.
    EXPECT_EQ(ISO8601::format(ISO8601::parse("0000-01-01T00:30:00-01:00").value()), "0000-01-01T01:30:00Z");
    // In UTC these fall in year -1 and year 10000.
    for (const char* outside : {"0000-01-01T00:30:00+01:00", "9999-12-31T23:30:00-01:00"})
        EXPECT_FALSE(ISO8601::parse(outside).has_value()) << outside;
}

TEST(JsonText, ANulByteAnywhereIsNoJSON) {
    // The reader underneath stops at a NUL as if the input ended there.
    for (const std::string& text : {std::string("{\"a\":1}\0 garbage", 16), std::string("{\"a\":1}\0", 8),
                                    std::string("{\"a\":\"x\0\"}", 10), std::string("\0{}", 3)})
        EXPECT_FALSE(JsonText::parse(text).has_value()) << text.size();
    // An escaped NUL is valid JSON and becomes a real byte, so the expected string needs its
    // explicit length of 2.
    EXPECT_EQ(JsonText::parse(R"({"a":"x\u0000"})"), Json({{"a", std::string("x\0", 2)}}));
}
