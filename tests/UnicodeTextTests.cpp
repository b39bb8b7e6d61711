#include "UnicodeText.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAndLineBreaksOnly) {
    EXPECT_EQ(UnicodeText::trimmed(" \t\n\r\v\f a b \u0085\u00A0\u2003\u2028\u2029\u202F\u205F\u3000"), "a b");
    EXPECT_EQ(UnicodeText::trimmed("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is not white space
    EXPECT_EQ(UnicodeText::trimmed(" \n "), "");
    EXPECT_EQ(UnicodeText::trimmed(""), "");
    EXPECT_EQ(UnicodeText::trimmed(" \xFF "), "\xFF");
}

TEST(UnicodeText, SplitsAtEveryLineBreakAndDropsEmptyLines) {
    const std::vector<std::string_view> expected{"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(UnicodeText::nonEmptyLines("\na\r\nb\rc\u2028d\u0085e\n\n\vf\f"), expected);
    EXPECT_TRUE(UnicodeText::nonEmptyLines("\n\r\n").empty());
    EXPECT_EQ(UnicodeText::nonEmptyLines("one"), std::vector<std::string_view>{"one"});
}

TEST(UnicodeText, RepairsEachInvalidSequenceWithOneReplacementCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain \u00E9\U0001F600", "plain \u00E9\U0001F600"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xE2\x82", "\uFFFD"},                  // cut short: one replacement for the whole prefix
        {"\xE2\x82" "c", "\uFFFD" "c"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(UnicodeText::repairedUTF8(in), out);
}
