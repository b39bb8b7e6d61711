#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace zorv {

// The invite base address (the public address the invite's examples point at), shared between the main
// thread, which replaces it when a configuration is loaded or applied, and the request handlers, which
// read it for each invite. The lock guards the one field and is held for nothing but a copy.
class InviteAddress {
public:
    std::optional<std::string> url() const {
        std::lock_guard guard(lock_);
        return url_;
    }

    void setURL(std::optional<std::string> url) {
        std::lock_guard guard(lock_);
        url_ = std::move(url);
    }

private:
    mutable std::mutex lock_;
    std::optional<std::string> url_;
};

}  // namespace zorv
