#include "KeychainSecretStore.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <libsecret/secret.h>

#include "UnicodeText.h"

namespace zorv {

namespace {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemListFree>;

// Whether an unlock prompt can reach anyone. gnome-keyring answers a prompt it has no prompter for as
// dismissed, so a locked keyring without a display looks exactly like an owner's refusal; without a
// display nobody refused anything.
bool canPrompt() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The keyring stayed locked. With a display the owner was asked (or, for an update, would have had to
// be) and did not unlock: a refusal. Without one nobody was asked, and an intact item must not be
// taken for a refused one.
[[noreturn]] void stillLocked() {
    if (!canPrompt()) throw KeychainSecretStore::Failure(SECRET_ERROR_IS_LOCKED);
    throw SecretStoreError::interactionNotAllowed;
}

// The service (or the bus policy) denying this caller.
bool denied(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED);
}

// Throws the store's error for a libsecret failure. A call that failed without saying why is a Failure
// with status 0, never a success.
[[noreturn]] void fail(GError* raw, bool duplicateIsRefusal = false) {
    const ErrorPtr error(raw);
    if (!error) throw KeychainSecretStore::Failure(0);
    if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) stillLocked();
    if (denied(error.get()) ||
        (duplicateIsRefusal && g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_ALREADY_EXISTS))) {
        throw SecretStoreError::interactionNotAllowed;
    }
    throw KeychainSecretStore::Failure(error->code);
}

// The process-wide proxy of the session's Secret Service, with an open transfer session. Fails at once
// when there is no session bus or nobody owns the Secret Service name on it.
ServicePtr connect() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) fail(error);
    return ServicePtr(service);
}

// The two attributes that name an item. The table borrows the strings; it must not outlive them.
AttributesPtr attributes(const std::string& service, const std::string& account) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return AttributesPtr(table);
}

// Unlocked items come first. Without SECRET_SEARCH_UNLOCK nothing is unlocked and nobody is asked.
ItemsPtr search(SecretService* service, GHashTable* query, SecretSearchFlags flags) {
    GError* error = nullptr;
    ItemsPtr items(secret_service_search_sync(service, nullptr, query, flags, nullptr, &error));
    if (error) fail(error);
    return items;
}

bool anyLocked(GList* items) {
    for (GList* node = items; node; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data))) return true;
    }
    return false;
}

}  // namespace

KeychainSecretStore::Failure::Failure(std::int32_t status)
    : status(status), text_("keychain error " + std::to_string(status)) {}

KeychainSecretStore::KeychainSecretStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> KeychainSecretStore::get(const std::string& account) {
    const ServicePtr service = connect();
    const AttributesPtr query = attributes(service_, account);
    // A locked keyring (the usual state after an automatic login) shows the desktop's unlock prompt and
    // the search waits for the owner's answer.
    const ItemsPtr items = search(service.get(), query.get(), SECRET_SEARCH_UNLOCK);
    if (!items) return std::nullopt;

    SecretItem* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item)) stillLocked();
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) fail(error);

    const ValuePtr value(secret_item_get_secret(item));
    if (!value) throw Failure(0);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return UnicodeText::repairedUTF8(std::string_view(bytes, length));
}

void KeychainSecretStore::set(const std::string& secret, const std::string& account) {
    const ServicePtr service = connect();
    const AttributesPtr query = attributes(service_, account);
    const ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

    // Update without asking anyone: no item changes while any of them is locked.
    const ItemsPtr items = search(service.get(), query.get(), SECRET_SEARCH_ALL);
    if (items) {
        if (anyLocked(items.get())) stillLocked();
        for (GList* node = items.get(); node; node = node->next) {
            GError* error = nullptr;
            if (!secret_item_set_secret_sync(SECRET_ITEM(node->data), value.get(), nullptr, &error)) fail(error);
        }
        return;
    }

    // Add to the default collection; libsecret may ask the user to unlock or create it first.
    GError* error = nullptr;
    if (!secret_service_store_sync(service.get(), nullptr, query.get(), SECRET_COLLECTION_DEFAULT, service_.c_str(),
                                   value.get(), nullptr, &error)) {
        fail(error, true);
    }
    // libsecret reports a dismissed creation prompt as success; only an item that is there was added.
    if (!search(service.get(), query.get(), SECRET_SEARCH_NONE)) stillLocked();
}

void KeychainSecretStore::remove(const std::string& account) {
    const ServicePtr service = connect();
    const AttributesPtr query = attributes(service_, account);

    // Deleting may ask the user to unlock; a failed or dismissed unlock leaves the items locked.
    const ItemsPtr items =
        search(service.get(), query.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
    if (!items) return;
    for (GList* node = items.get(); node; node = node->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error)) fail(error);
    }
    // libsecret reports a dismissed deletion prompt as success; an item that is still there was not
    // deleted.
    if (search(service.get(), query.get(), SECRET_SEARCH_NONE)) stillLocked();
}

}  // namespace zorv
