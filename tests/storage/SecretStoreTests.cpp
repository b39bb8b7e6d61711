/*
 * Walks one in-memory store through reading, writing, overwriting and removing a key, while a
 * second key shows that none of this touches its neighbours.
 */
#include "SecretStore.h"

#include <gtest/gtest.h>

using namespace zorv;

TEST(InMemorySecretStore, GetSetDelete) {
    InMemorySecretStore store;
    EXPECT_EQ(store.get("admin-token"), std::nullopt);
    // The value comes first and the key second.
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
