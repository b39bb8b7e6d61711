/*
 * Draws sixteen bytes from OpenSSL's generator, overwrites the version and variant bits, and
 * prints a UUID as upper-case hex with dashes.
 */
#include "UUID.h"

#include <stdexcept>

#include <openssl/rand.h>

namespace zorv {

UUID UUID::random() {
    UUID uuid;
    if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1)
        throw std::runtime_error("the system's random number generator gave no bytes");
    // The low four bits stay random: 0xAB becomes 0x0B, then 0x4B.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::string UUID::text() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes precede these bytes, giving groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace zorv
