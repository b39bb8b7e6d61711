#pragma once

// The Linux layers behind the seams of the other libraries: keyring, desktop, notifications, lock.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "SecretStore.h"

namespace zorv {

// The user's keychain: Secret Service items (through libsecret's synchronous calls) with the
// attributes `service` and `account`. Reading, adding and deleting may show the desktop's unlock
// prompt; updating never prompts. A dismissed or refused prompt, or access denied, is
// SecretStoreError::interactionNotAllowed. Every call blocks until the service (and the owner, while a
// prompt is open) answers, so it belongs on a blocking queue. No session bus, no Secret Service, or a
// keyring that stays locked without a display to prompt on is a Failure.
class KeychainSecretStore final : public SecretStore {
public:
    // Any other keychain result; `status` is the code of the error libsecret or D-Bus reported.
    struct Failure : std::exception {
        std::int32_t status;

        explicit Failure(std::int32_t status);

        // "keychain error " followed by the status in decimal.
        const std::string& message() const noexcept { return text_; }
        const char* what() const noexcept override { return message().c_str(); }

        friend bool operator==(const Failure& a, const Failure& b) noexcept { return a.status == b.status; }

    private:
        std::string text_;
    };

    // No keychain call is made until an operation runs.
    explicit KeychainSecretStore(std::string service);

    const std::string& service() const noexcept { return service_; }

    std::optional<std::string> get(const std::string& account) override;
    void set(const std::string& secret, const std::string& account) override;
    void remove(const std::string& account) override;

private:
    std::string service_;
};

}  // namespace zorv
