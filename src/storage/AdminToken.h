#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SecretStore.h"

namespace zorv {

// The admin token's life cycle in the keychain: read it, make it when there is none, replace an item
// the store refuses to this build.
struct AdminToken {
    // The account of the keychain item; its service is the bundle identifier.
    static constexpr std::string_view account = "admin-token";

    struct Outcome {
        enum class Source {
            stored,       // read from the store
            created,      // none was stored; a new one was made and stored
            replaced,     // the store refused the old item; it was deleted and a new token stored
            unsaved,      // the store refused the old item and it could not be replaced
            unavailable,  // the store failed otherwise; nothing was replaced
        };

        std::string token;
        Source source;

        // The sentence for the owner; none for stored and created.
        std::optional<std::string> notice() const;

        bool operator==(const Outcome&) const = default;
    };

    // Never fails: every store failure becomes an outcome whose token works for this run.
    // Blocks on the store, so it belongs on a blocking queue.
    static Outcome load(SecretStore& store);
};

}  // namespace zorv
