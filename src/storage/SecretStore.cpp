/*
 * Keeps secrets in an ordered map behind one mutex, which each operation holds until it returns,
 * and supplies the store error's shared instance and its text.
 */
#include "SecretStore.h"

namespace zorv {

const SecretStoreError SecretStoreError::interactionNotAllowed{Case::interactionNotAllowed};

const std::string& SecretStoreError::message() const noexcept {
    // Static because a reference is returned and what() hands out its characters.
    static const std::string text = "interactionNotAllowed";
    return text;
}

std::optional<std::string> InMemorySecretStore::get(const std::string& account) {
    const std::lock_guard guard(lock_);
    const auto found = values_.find(account);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemorySecretStore::set(const std::string& secret, const std::string& account) {
    const std::lock_guard guard(lock_);
    values_[account] = secret;
}

void InMemorySecretStore::remove(const std::string& account) {
    const std::lock_guard guard(lock_);
    values_.erase(account);
}

}  // namespace zorv
