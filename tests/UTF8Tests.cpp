#include "UTF8.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(UTF8, RepairedReplacesEachMaximalIllFormedSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
        {"ok\xFF\xFE", "ok" + r + r},
        {"a\xC3", "a" + r},                            // truncated at the end
        {"\xE2\x82" "x", r + "x"},                      // truncated three-byte form: one replacement
        {"\xF0\x9F\x98", r},                            // truncated four-byte form: one replacement
        {"\x80\xBF", r + r},                            // lone continuation bytes
        {"\xC0\xAF", r + r},                            // overlong "/"
        {"\xE0\x80\xAF", r + r + r},                    // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},                    // surrogate U+D800
        {"\xF4\x90\x80\x80", r + r + r + r},            // above U+10FFFF
        {"\xF5\x80", r + r},                            // never a lead byte
        {"\xE2\x28\xA1", r + "(" + r},                  // bad second byte ends the subpart
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},              // U+FFFD itself is valid
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(UTF8::repaired(bytes), text);
}
