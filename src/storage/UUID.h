#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zorv {

// A random (version 4) UUID. Equality compares all 16 bytes.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // Fresh random bytes from the system's secure generator; throws std::runtime_error if it has none to give.
    static UUID random();

    // The standard text form in upper case: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;

    bool operator==(const UUID&) const = default;
};

}  // namespace zorv
