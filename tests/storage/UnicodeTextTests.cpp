#include "UnicodeText.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zorv;

TEST(UnicodeText, DecodesWellFormedUTF8AndStepsOverBadBytesOneAtATime) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", true},  // é, U+2028, an emoji
        {"\xC0\xAF", false},                             // overlong "/"
        {"\xED\xA0\x80", false},                         // a surrogate
        {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
        {"\xE2\x80", false},                             // cut short
        {"\x85", false},                                 // a lone continuation byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(UnicodeText::isValidUTF8(text), valid) << text;

    std::size_t at = 0;
    EXPECT_EQ(UnicodeText::decode("\xE2\x80"
                                  "a",
                                  at),
              std::nullopt);
    EXPECT_EQ(at, 1u);
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAndLineBreaksAtTheEndsOnly) {
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\xE3\x80\x80 \t\r\na  b\xC2\xA0\xE2\x80\xA9\xC2\x85"), "a  b");
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(" \n\xE2\x80\x8A "), "");
    // Bytes of characters that are not white space stay, even where a byte equals a space's code.
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\xC3\xA0"), "\xC3\xA0");
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(" \xA0x\xA0 "), "\xA0x\xA0");
    // U+200B (zero width space) is not white space.
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\xE2\x80\x8B"), "\xE2\x80\x8B");
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAndLineBreaksOnly) {
    EXPECT_EQ(
        UnicodeText::trimWhitespaceAndNewlines(" \t\n\r\v\f a b \u0085\u00A0\u2003\u2028\u2029\u202F\u205F\u3000"),
        "a b");
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\u200Bx\u200B"),
              "\u200Bx\u200B");  // zero-width space is not white space
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(""), "");
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(" \xFF "), "\xFF");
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
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},  // cut short: one replacement for the whole prefix
        {"\xE2\x82"
         "c",
         "\uFFFD"
         "c"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(UnicodeText::repairedUTF8(in), out);
}

TEST(UnicodeText, RepairedReplacesEachMaximalIllFormedSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
        {"ok\xFF\xFE", "ok" + r + r},
        {"a\xC3", "a" + r},  // truncated at the end
        {"\xE2\x82"
         "x",
         r + "x"},                            // truncated three-byte form: one replacement
        {"\xF0\x9F\x98", r},                  // truncated four-byte form: one replacement
        {"\x80\xBF", r + r},                  // lone continuation bytes
        {"\xC0\xAF", r + r},                  // overlong "/"
        {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},          // surrogate U+D800
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF5\x80", r + r},                  // never a lead byte
        {"\xE2\x28\xA1", r + "(" + r},        // bad second byte ends the subpart
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},     // U+FFFD itself is valid
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(UnicodeText::repairedUTF8(bytes), text);
}

// Header values and address texts lose only tabs and space separators; a line break at either end stays,
// so that the header check can refuse it and an address with one is no address.
TEST(UnicodeText, TrimsSpacesButKeepsLineBreaks) {
    EXPECT_EQ(UnicodeText::trimSpaces("\t \xC2\xA0\xE1\x9A\x80\xE2\x80\x80"
                                      "a b\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
              "a b");
    const std::string kept[] = {"\na\r",
                                "\x0B"
                                "a\x0C",
                                "\xC2\x85"
                                "a\xE2\x80\xA8",
                                "\xE2\x80\xA9"
                                "a\xE2\x80\x8B"};
    for (const std::string& text : kept) EXPECT_EQ(UnicodeText::trimSpaces(text), text) << text;
    EXPECT_EQ(UnicodeText::trimSpaces(" \n "), "\n");
}

TEST(UnicodeText, FirstCharactersKeepsBytesThatAreNotUTF8AndNeverCutsInsideASequence) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string expected;
    };
    const std::string family = "\U0001F469\u200D\U0001F467";
    const Case cases[] = {
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {family + family, 1, family},
        // A stray continuation byte and a cut-off sequence each read as one replacement character.
        {"\x80\xE2\x82xyz", 3, "\x80\xE2\x82x"},
        {"\xFF\xCC\x81tail", 1, "\xFF\xCC\x81"},  // the combining accent belongs to what precedes it
        {std::string("a\0b\0c", 5), 4, std::string("a\0b\0", 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(UnicodeText::firstCharacters(c.text, c.count), c.expected) << c.text;
}
