#include "SecretStore.h"

#include "KeychainSecretStore.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(InMemorySecretStore, GetSetDelete) {
    InMemorySecretStore store;
    EXPECT_EQ(store.get("admin-token"), std::nullopt);
    store.set("first", "admin-token");
    store.set("other", "github:1");
    EXPECT_EQ(store.get("admin-token"), "first");
    store.set("second", "admin-token");
    EXPECT_EQ(store.get("admin-token"), "second");
    store.remove("admin-token");
    EXPECT_EQ(store.get("admin-token"), std::nullopt);
    EXPECT_NO_THROW(store.remove("admin-token"));
    EXPECT_EQ(store.get("github:1"), "other");
}

TEST(KeychainSecretStore, FailureText) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "keychain error 0"}, {2, "keychain error 2"}, {-25300, "keychain error -25300"}};
    for (const auto& [status, text] : cases) {
        const KeychainSecretStore::Failure failure(status);
        EXPECT_EQ(failure.status, status);
        EXPECT_EQ(failure.text(), text);
        EXPECT_STREQ(failure.what(), text);
    }
}
