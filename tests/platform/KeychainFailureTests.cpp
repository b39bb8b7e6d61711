/*
 * Checks that a keychain failure keeps its status and puts that number, sign included, into its
 * text.
 */
#include "KeychainSecretStore.h"

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

using namespace zorv;

TEST(KeychainSecretStore, FailureText) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "keychain error 0"}, {2, "keychain error 2"}, {-25300, "keychain error -25300"}};
    for (const auto& [status, text] : cases) {
        const KeychainSecretStore::Failure failure(status);
        EXPECT_EQ(failure.status, status);
        EXPECT_EQ(failure.message(), text);
        // what() gives a C string, so the characters are compared, not the pointers.
        EXPECT_STREQ(failure.what(), text);
    }
}
