/*
 * Covers the life of a secret: generating it as a kind prefix plus random text, hashing it, and
 * matching a presented secret against a stored digest. The detail::generate overload takes the
 * random source as a function pointer, so the fill functions below can make its output predictable
 * or make it fail. The remaining tests use the public functions with known digests and hand-picked
 * pairs.
 */
#include "Secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

using namespace zorv;
using Secrets::Kind;

namespace {

// Fills the buffer with 0, 1, 2 and so on, and returns 1 to report success, which makes the
// encoded text fixed.
int countingFill(unsigned char* buffer, int count) {
    for (int i = 0; i < count; ++i) buffer[i] = static_cast<unsigned char>(i);
    return 1;
}

// 0xFB 0xFF 0xBF encodes as "+/+/", the two characters the URL-safe alphabet replaces.
int plusSlashFill(unsigned char* buffer, int count) {
    static const unsigned char pattern[] = {0xFB, 0xFF, 0xBF};
    for (int i = 0; i < count; ++i) buffer[i] = pattern[i % 3];
    return 1;
}

// The buffer is filled all the same, so the return value of 0 is the only sign of failure.
int failingFill(unsigned char* buffer, int count) {
    std::memset(buffer, 0, static_cast<std::size_t>(count));
    return 0;
}

}  // namespace

TEST(Secrets, KindTextForms) {
    const std::pair<Kind, const char*> kinds[] = {
        {Kind::invite, "zorv_inv_"}, {Kind::apiToken, "zorv_tok_"}, {Kind::admin, "zorv_adm_"}};
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(Secrets::text(kind), text);
        EXPECT_EQ(Secrets::kindFromText(text), kind);
    }
    // Only the exact prefix counts: a missing underscore, other case, extra text or a leading
    // space gives no kind.
    for (const char* other : {"", "zorv_inv", "ZORV_INV_", "zorv_inv_x", "invite", " zorv_adm_"}) {
        EXPECT_EQ(Secrets::kindFromText(other), std::nullopt) << other;
    }
}

TEST(Secrets, GeneratedSecretsHaveTheFormat) {
    for (Kind kind : {Kind::invite, Kind::apiToken, Kind::admin}) {
        const std::string secret = Secrets::generate(kind);
        // The prefix has 9 characters and the body 43, which is 32 bytes in Base64 without its one
        // padding character.
        ASSERT_EQ(secret.size(), 52u);
        EXPECT_EQ(secret.substr(0, 9), Secrets::text(kind));
        const std::string body = secret.substr(9);
        EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        }));
        EXPECT_NE(Secrets::generate(kind), secret);
    }
}

TEST(Secrets, EncodingIsUrlSafeBase64WithoutPadding) {
    EXPECT_EQ(Secrets::detail::generate(Kind::admin, &countingFill),
              "zorv_adm_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    std::string expected = "zorv_tok_";
    // The 32 bytes hold ten whole patterns, each encoded as "-_-_", and two bytes left over. Those
    // are 0xFB 0xFF, whose bits split into 62, 63 and 60, giving "-_8".
    for (int i = 0; i < 10; ++i) expected += "-_-_";
    expected += "-_8";
    EXPECT_EQ(Secrets::detail::generate(Kind::apiToken, &plusSlashFill), expected);
}

TEST(SecretsDeathTest, FailingRandomSourceEndsTheProcess) {
    // This style runs the death test in a freshly started copy of the test binary, which avoids
    // forking a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Secrets::detail::generate(Kind::invite, &failingFill), ::testing::ExitedWithCode(EXIT_FAILURE),
                "secure random source failed");
}

TEST(Secrets, HashGivesTheFips180Vectors) {
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : vectors) EXPECT_EQ(Secrets::hash(text), digest) << text.substr(0, 20);
    // The text's bytes, not a C string: an embedded NUL counts.
    EXPECT_NE(Secrets::hash(std::string("a\0b", 3)), Secrets::hash("a"));
}

TEST(Secrets, ConstantTimeEqual) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},        {"a", "ab", false},   {"abc", "abd", false},
        {"xbc", "abc", false}, {"abc", "abc", true}, {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Secrets::constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // The swapped order must agree, so that a shorter text on either side, such as "a" against
        // "ab", is handled alike.
        EXPECT_EQ(Secrets::constantTimeEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(Secrets, Matches) {
    const std::string secret = Secrets::generate(Kind::invite);
    const std::string digest = Secrets::hash(secret);
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(Secrets::matches(secret, digest));
    // Digests are compared exactly in lower-case hex, so the same digest in capitals does not
    // match.
    EXPECT_FALSE(Secrets::matches(secret, upper));
    EXPECT_FALSE(Secrets::matches(secret + " ", digest));
    // The first argument is hashed before comparing, so knowing the stored digest is not enough to
    // pass as the secret.
    EXPECT_FALSE(Secrets::matches(digest, digest));
}
