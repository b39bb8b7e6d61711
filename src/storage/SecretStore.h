#pragma once

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zorv {

// The store holds the item but will not hand it to this build without asking the user (an item of an
// earlier build, a refused or dismissed unlock prompt, access denied). Callers handle it on their own:
// the admin token is replaced, the clean-up of old accounts retries later.
struct SecretStoreError : std::exception {
    enum class Case {
        interactionNotAllowed,
    };

    Case value;

    SecretStoreError(Case c) : value(c) {}  // NOLINT: implicit on purpose, `throw SecretStoreError::Case::x`

    static const SecretStoreError interactionNotAllowed;

    const std::string& message() const noexcept;
    const char* what() const noexcept override { return message().c_str(); }

    friend bool operator==(const SecretStoreError& a, const SecretStoreError& b) noexcept { return a.value == b.value; }
};

// Text secrets keyed by an account name. Every operation may block and may throw SecretStoreError or
// a store's own error; callers run them on a blocking queue, never on the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual std::optional<std::string> get(const std::string& account) = 0;
    // Creates the item or replaces its secret.
    virtual void set(const std::string& secret, const std::string& account) = 0;
    // Deleting an item that does not exist succeeds. (`delete` is a C++ keyword.)
    virtual void remove(const std::string& account) = 0;
};

// Secrets in memory only, for wherever no keychain is at hand. Never fails; safe from any thread.
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& account) override;
    void set(const std::string& secret, const std::string& account) override;
    void remove(const std::string& account) override;

private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

}  // namespace zorv
