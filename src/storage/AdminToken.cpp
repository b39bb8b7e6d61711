/*
 * Reads the admin token from the secret store, or makes a fresh one, and returns it with a source
 * that says how it was obtained. A SecretStoreError, on reading or writing, counts as a refused
 * item and leads to its replacement; any other exception leaves the token unsaved. The source then
 * decides which notice, if any, the owner gets.
 */
#include "AdminToken.h"

#include "Secrets.h"

namespace zorv {

namespace {

std::string freshToken() { return Secrets::generate(Secrets::Kind::admin); }

// Delete the refused item and store a fresh token in its place.
AdminToken::Outcome replaceRefused(SecretStore& store, const std::string& account) {
    using Source = AdminToken::Outcome::Source;
    std::string token = freshToken();
    // Either call may fail, with any exception. If only the second does, the old item is already
    // gone and the new token lives in the outcome alone.
    try {
        store.remove(account);
        store.set(token, account);
    } catch (...) {
        return {std::move(token), Source::unsaved};
    }
    return {std::move(token), Source::replaced};
}

}  // namespace

std::optional<std::string> AdminToken::Outcome::notice() const {
    switch (source) {
    case Source::stored:
    case Source::created:
        return std::nullopt;
    case Source::replaced:
        return "The keychain kept ZORV's admin token for an earlier build, so ZORV made a new one. "
               "Copy it again wherever you use it.";
    case Source::unsaved:
        return "ZORV could not replace the admin token an earlier build kept in the keychain, so this one "
               "lasts until ZORV quits. In Passwords and Keys, delete the \"" ZORV_BUNDLE_IDENTIFIER
               "\" item named admin-token, then relaunch.";
    case Source::unavailable:
        return "The keychain did not hand over ZORV's admin token (it may still be locked), so this one "
               "lasts until ZORV quits. Relaunch ZORV to use the saved one again.";
    }
    return std::nullopt;
}

AdminToken::Outcome AdminToken::load(SecretStore& store) {
    const std::string name(account);

    std::optional<std::string> existing;
    try {
        existing = store.get(name);
    } catch (const SecretStoreError&) {
        return replaceRefused(store, name);
    } catch (...) {
        // Nothing is written here, because the saved token may be intact and a write could
        // overwrite it.
        return {freshToken(), Outcome::Source::unavailable};
    }
    // An empty stored token counts as none and is overwritten below.
    if (existing && !existing->empty()) return {std::move(*existing), Outcome::Source::stored};

    std::string token = freshToken();
    try {
        store.set(token, name);
    } catch (const SecretStoreError&) {
        // The token made above is dropped; the replacement generates its own.
        return replaceRefused(store, name);
    } catch (...) {
        return {std::move(token), Outcome::Source::unavailable};
    }
    return {std::move(token), Outcome::Source::created};
}

}  // namespace zorv
