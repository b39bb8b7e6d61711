/*
 * Checks that a credential accepts exactly the token it holds, and that replacing the token takes
 * effect at once for both matching and reading.
 */
#include "AdminCredential.h"

#include "Secrets.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(AdminCredential, Matches) {
    const std::string token = Secrets::generate(Secrets::Kind::admin);
    const AdminCredential credential(token);
    EXPECT_TRUE(credential.matches(token));
    EXPECT_FALSE(credential.matches(""));
    EXPECT_FALSE(credential.matches(token + " "));
    // The hash of the token is not accepted in place of the token itself.
    EXPECT_FALSE(credential.matches(Secrets::hash(token)));
    EXPECT_EQ(credential.current(), token);
}

TEST(AdminCredential, ReplaceSwapsTokenAndHash) {
    const std::string temporary = Secrets::generate(Secrets::Kind::admin);
    const std::string kept = Secrets::generate(Secrets::Kind::admin);
    AdminCredential credential(temporary);
    credential.replace(kept);
    EXPECT_FALSE(credential.matches(temporary));
    EXPECT_TRUE(credential.matches(kept));
    EXPECT_EQ(credential.current(), kept);
}
