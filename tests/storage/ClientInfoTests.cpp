/*
 * Checks how a client address is read and shown. The first test feeds raw text to ClientIP::valid
 * and expects either the normalised address or nothing. The second passes header maps to
 * ClientIP::claimed, which picks one header's address and normalises it the same way. The last
 * checks which of the two addresses held by a ClientInfo is displayed.
 */
#include "ClientInfo.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(ClientIP, Valid) {
    // Each pair is the input and the expected result. Where two zero runs are equally long the
    // first is shortened: 2001:db8:0:0:1:0:0:1 gives 2001:db8::1:0:0:1.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" 192.0.2.7\t", "192.0.2.7"},
        {"\xC2\xA0"
         "192.0.2.7\xE2\x80\x83",
         "192.0.2.7"},
        {"fe80::1%en0", "fe80::1"},
        {"fe80::1%", "fe80::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7"},
        {"::1", "::1"},
        {"127.0.0.1", "127.0.0.1"},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"%en0", std::nullopt},
        {"localhost", std::nullopt},
        {"1.2.3", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"192.0.2.7\n", std::nullopt},  // line breaks are not trimmed
        {"192.0.2.7:8080", std::nullopt},
        {"[::1]", std::nullopt},
        {"1.2.3.4, 5.6.7.8", std::nullopt},
        // The longest address text has 45 characters; one more is refused before parsing.
        {"0000:0000:0000:0000:0000:ffff:255.255.255.255", "::ffff:255.255.255.255"},
        {"0000:0000:0000:0000:0000:0ffff:255.255.255.255", std::nullopt},
        {"0000:0000:0000:0000:0000:ffff:192.0.2.7", "::ffff:192.0.2.7"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ClientIP::valid(text), expected) << text;
}

TEST(ClientIP, ClaimedFollowsTheHeaderOrder) {
    using Headers = std::map<std::string, std::string>;
    const std::pair<Headers, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{{"cf-connecting-ip", "junk"}, {"x-real-ip", "192.0.2.9"}}, "192.0.2.9"},
        {{{"cf-connecting-ip", "192.0.2.1"},
          {"true-client-ip", "192.0.2.2"},
          {"x-real-ip", "192.0.2.3"},
          {"x-forwarded-for", "192.0.2.4"}},
         "192.0.2.1"},
        {{{"true-client-ip", "2001:DB8::1"}, {"x-real-ip", "192.0.2.3"}}, "2001:db8::1"},
        {{{"x-real-ip", "junk"}, {"x-forwarded-for", "192.0.2.4"}}, "192.0.2.4"},
        {{{"x-forwarded-for", ", 192.0.2.1, 198.51.100.2"}}, "192.0.2.1"},
        {{{"x-forwarded-for", ",,192.0.2.1"}}, "192.0.2.1"},
        {{{"x-forwarded-for", "junk, 198.51.100.2"}}, std::nullopt},
        {{{"x-forwarded-for", ", , 198.51.100.2"}}, std::nullopt},
        {{{"x-forwarded-for", ","}}, std::nullopt},
        {{{"forwarded", "for=192.0.2.1"}}, std::nullopt},
    };
    for (const auto& [headers, expected] : cases) {
        EXPECT_EQ(ClientIP::claimed(headers), expected) << testing::PrintToString(headers);
    }
}

TEST(ClientInfo, Display) {
    // The first address is loopback written as IPv4 inside IPv6, so the second one is shown in its
    // place.
    EXPECT_EQ(ClientInfo("::ffff:127.0.0.1", "198.51.100.2").display(), "198.51.100.2");
    EXPECT_EQ(ClientInfo::unknown.display(), "unknown address");
    EXPECT_EQ(ClientInfo("127.0.0.1", std::nullopt).display(), "127.0.0.1");
}
