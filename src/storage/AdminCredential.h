#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace zorv {

// The one shared holder of the admin token in use and its hash. The lock guards the pair only and is
// never held while hashing, so a check racing a replacement sees the old pair or the new one.
class AdminCredential {
public:
    explicit AdminCredential(std::string token);

    AdminCredential(const AdminCredential&) = delete;
    AdminCredential& operator=(const AdminCredential&) = delete;

    // Compares hashes in constant time; the presented token itself is never compared.
    bool matches(std::string_view presented) const;
    void replace(std::string token);
    std::string current() const;

private:
    mutable std::mutex lock_;
    std::string token_;
    std::string hash_;
};

}  // namespace zorv
