// The keychain store against a real Secret Service. tests/support/with-secret-service runs this binary
// with a private session bus, gnome-keyring and temporary HOME and XDG folders, or with no service.
#include "KeychainSecretStore.h"

#include "AdminToken.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zorv;

namespace {

const std::string account = "admin-token";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;

ServicePtr secretService() {
    GError* error = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return service;
}

GHashTable* query(const std::string& service, const std::string& name) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(name.c_str()));
    return table;
}

// The attributes of every item of that service and account, read past the store.
std::vector<std::map<std::string, std::string>> itemsOf(const std::string& service, const std::string& name) {
    const ServicePtr connection = secretService();
    GHashTable* attributes = query(service, name);
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(connection.get(), nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    std::vector<std::map<std::string, std::string>> found;
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return found;
    }
    for (GList* node = items; node; node = node->next) {
        GHashTable* table = secret_item_get_attributes(SECRET_ITEM(node->data));
        std::map<std::string, std::string> item;
        GHashTableIter iter;
        gpointer key, value;
        g_hash_table_iter_init(&iter, table);
        while (g_hash_table_iter_next(&iter, &key, &value)) item[static_cast<char*>(key)] = static_cast<char*>(value);
        g_hash_table_unref(table);
        found.push_back(item);
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

// Writes raw bytes as an item's secret, as another program might have.
void storeRaw(const std::string& service, const std::string& name, std::string_view bytes) {
    const ServicePtr connection = secretService();
    GHashTable* attributes = query(service, name);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    secret_service_store_sync(connection.get(), nullptr, attributes, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr,
                              &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

void lockDefaultCollection() {
    const ServicePtr connection = secretService();
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(connection.get(), SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(connection.get(), objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

// Unlocks the default collection with the password tests/keychain/with-secret-service gave it, through
// gnome-keyring's own interface for this: this bus has no prompter for the standard Unlock.
void unlockDefaultCollection() {
    const ServicePtr connection = secretService();
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(connection.get()));
    GError* error = nullptr;
    GVariant* opened = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.freedesktop.Secret.Service", "OpenSession",
                                                   g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                                   G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(opened, nullptr) << error->message;
    const gchar* session = nullptr;
    GVariant* output = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string password = "zorv-test-keyring\n";  // as the daemon read it from its standard input
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    GVariant* unlocked = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_variant_unref(output);
    g_variant_unref(opened);
    ASSERT_NE(unlocked, nullptr) << error->message;
    g_variant_unref(unlocked);
}

// Sets a variable of this process only for the scope: the keyring daemon never sees it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SecretService, GetSetTwiceDeleteTwice) {
    KeychainSecretStore store(ZORV_BUNDLE_IDENTIFIER);
    KeychainSecretStore otherApp("org.zorv.Other");

    EXPECT_EQ(store.get(account), std::nullopt);

    store.set("zorv_adm_first", account);
    otherApp.set("not ours", account);
    store.set("an older member's token", "github:42");
    EXPECT_EQ(store.get(account), "zorv_adm_first");

    const std::string unicode = "p\xC3\xA4sswort \xF0\x9F\x94\x91";
    store.set(unicode, account);
    EXPECT_EQ(store.get(account), unicode);
    const auto items = itemsOf(ZORV_BUNDLE_IDENTIFIER, account);
    ASSERT_EQ(items.size(), 1u) << "a second set must update the item, not add one";
    auto attributes = items[0];
    // gnome-keyring may report its generic schema for an item stored without one; ZORV sets none.
    attributes.erase("xdg:schema");
    EXPECT_EQ(attributes,
              (std::map<std::string, std::string>{{"account", account}, {"service", ZORV_BUNDLE_IDENTIFIER}}));

    store.remove(account);
    EXPECT_EQ(store.get(account), std::nullopt);
    EXPECT_TRUE(itemsOf(ZORV_BUNDLE_IDENTIFIER, account).empty());
    EXPECT_NO_THROW(store.remove(account));

    EXPECT_EQ(otherApp.get(account), "not ours");
    EXPECT_EQ(store.get("github:42"), "an older member's token");
}

TEST(SecretService, EmptySecretIsKept) {
    KeychainSecretStore store(ZORV_BUNDLE_IDENTIFIER);
    store.set("", "empty");
    EXPECT_EQ(store.get("empty"), "");
    store.remove("empty");
}

TEST(SecretService, InvalidUtf8ComesBackWithReplacementCharacters) {
    storeRaw(ZORV_BUNDLE_IDENTIFIER, "raw", "ok\xFF\xFE");
    KeychainSecretStore store(ZORV_BUNDLE_IDENTIFIER);
    EXPECT_EQ(store.get("raw"), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

// How a call failed: a refusal, a Failure with its status, or not at all.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SecretStoreError&) {
        return "refused";
    } catch (const KeychainSecretStore::Failure& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return std::string("other error: ") + other.what();
    }
    return "no error";
}

TEST(LockedKeyring, EveryCallAsksToUnlockOrFailsAndTheItemStaysAsItWas) {
    // This bus has no prompter: gnome-keyring answers every unlock prompt as dismissed. With a display in
    // our environment the prompt could have reached the owner, so that is a refusal; without one nobody
    // was asked, which is a failure ("keychain error 2", locked).
    for (const char* display : {":97", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(display ? "with a display" : "without a display");
        const ScopedVariable variable("DISPLAY", display);
        const std::string expected = display ? "refused" : "keychain error " + std::to_string(SECRET_ERROR_IS_LOCKED);
        KeychainSecretStore store(ZORV_BUNDLE_IDENTIFIER);
        store.set("zorv_adm_kept", account);
        lockDefaultCollection();

        EXPECT_EQ(failureOf([&] { store.get(account); }), expected);
        EXPECT_EQ(failureOf([&] { store.set("zorv_adm_new", account); }), expected);
        EXPECT_EQ(failureOf([&] { store.remove(account); }), expected);
        EXPECT_EQ(failureOf([&] { store.set("zorv_adm_new", "another-account"); }), expected);
        EXPECT_EQ(itemsOf(ZORV_BUNDLE_IDENTIFIER, account).size(), 1u);
        EXPECT_TRUE(itemsOf(ZORV_BUNDLE_IDENTIFIER, "another-account").empty());

        unlockDefaultCollection();
        EXPECT_EQ(store.get(account), "zorv_adm_kept");
    }
}

TEST(LockedKeyring, WithNobodyToPromptTheStoredTokenSurvivesALaunch) {
    const ScopedVariable noX("DISPLAY", nullptr);
    const ScopedVariable noWayland("WAYLAND_DISPLAY", nullptr);
    KeychainSecretStore store(ZORV_BUNDLE_IDENTIFIER);
    store.set("zorv_adm_kept", account);
    lockDefaultCollection();

    // Start-up's load: a token for this run only, and the keychain's item as it was.
    const AdminToken::Outcome outcome = AdminToken::load(store);
    EXPECT_EQ(outcome.source, AdminToken::Outcome::Source::unavailable);
    EXPECT_NE(outcome.token, "zorv_adm_kept");
    EXPECT_EQ(itemsOf(ZORV_BUNDLE_IDENTIFIER, account).size(), 1u);

    // Once the keyring is unlocked, the next launch has the same token again.
    unlockDefaultCollection();
    EXPECT_EQ(AdminToken::load(store), (AdminToken::Outcome{"zorv_adm_kept", AdminToken::Outcome::Source::stored}));
}

TEST(NoSecretService, EveryCallFails) {
    KeychainSecretStore store(ZORV_BUNDLE_IDENTIFIER);
    const auto expectFailure = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "succeeded without a Secret Service";
        } catch (const KeychainSecretStore::Failure& failure) {
            EXPECT_EQ(failure.message(), "keychain error " + std::to_string(failure.status));
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not a Failure: " << other.what();
        }
    };
    expectFailure([&] { store.get(account); });
    expectFailure([&] { store.set("zorv_adm_x", account); });
    expectFailure([&] { store.remove(account); });
}

int main(int argc, char** argv) {
    // Never touch the keyring of the person running the tests.
    if (!std::getenv("ZORV_PRIVATE_SECRET_SERVICE")) {
        std::fputs("Run this through tests/support/with-secret-service, which gives it a private keyring.\n", stderr);
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
