#include "UnicodeText.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(UnicodeText, DecodesWellFormedUTF8AndStepsOverBadBytesOneAtATime) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", true},  // é, U+2028, an emoji
        {"\xC0\xAF", false},                              // overlong "/"
        {"\xED\xA0\x80", false},                          // a surrogate
        {"\xF4\x90\x80\x80", false},                      // past U+10FFFF
        {"\xE2\x80", false},                              // cut short
        {"\x85", false},                                  // a lone continuation byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(UnicodeText::isValidUTF8(text), valid) << text;

    std::size_t at = 0;
    EXPECT_EQ(UnicodeText::decode("\xE2\x80" "a", at), std::nullopt);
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

// Header values and address texts lose only tabs and space separators; a line break at either end stays,
// so that the header check can refuse it and an address with one is no address.
TEST(UnicodeText, TrimsSpacesButKeepsLineBreaks) {
    EXPECT_EQ(UnicodeText::trimSpaces("\t \xC2\xA0\xE1\x9A\x80\xE2\x80\x80" "a b\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
              "a b");
    const std::string kept[] = {"\na\r", "\x0B" "a\x0C", "\xC2\x85" "a\xE2\x80\xA8", "\xE2\x80\xA9" "a\xE2\x80\x8B"};
    for (const std::string& text : kept) EXPECT_EQ(UnicodeText::trimSpaces(text), text) << text;
    EXPECT_EQ(UnicodeText::trimSpaces(" \n "), "\n");
}
