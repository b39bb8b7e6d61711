/*
 * Keeps the admin token and its hash as one pair under a lock, and checks a presented token by
 * hashing it first.
 */
#include "AdminCredential.h"

#include "Secrets.h"

namespace zorv {

// `hash_` reads `token_`, not the moved-from parameter, so `token_` must stay declared first.
AdminCredential::AdminCredential(std::string token) : token_(std::move(token)), hash_(Secrets::hash(token_)) {}

bool AdminCredential::matches(std::string_view presented) const {
    std::string expected;
    {
        const std::lock_guard guard(lock_);
        expected = hash_;
    }
    return Secrets::constantTimeEqual(Secrets::hash(presented), expected);
}

void AdminCredential::replace(std::string token) {
    // Has to come before the move below, which empties the parameter.
    std::string newHash = Secrets::hash(token);
    const std::lock_guard guard(lock_);
    token_ = std::move(token);
    hash_ = std::move(newHash);
}

std::string AdminCredential::current() const {
    const std::lock_guard guard(lock_);
    return token_;
}

}  // namespace zorv
