#include "Secrets.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace zorv::Secrets {

std::string_view text(Kind kind) noexcept {
    switch (kind) {
    case Kind::invite:
        return "zorv_inv_";
    case Kind::apiToken:
        return "zorv_tok_";
    case Kind::admin:
        return "zorv_adm_";
    }
    return "zorv_adm_";
}

std::optional<Kind> kindFromText(std::string_view value) noexcept {
    for (Kind kind : {Kind::invite, Kind::apiToken, Kind::admin}) {
        if (text(kind) == value) return kind;
    }
    return std::nullopt;
}

namespace detail {

std::string generate(Kind kind, RandomFill fill) {
    std::array<unsigned char, randomBytes> bytes{};
    if (fill(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Every caller hands the result out as a credential; a predictable one would be worse than none.
        std::fputs(
            "ZORV: the system's secure random source failed, so no secret can be made safely. "
            "ZORV stops now.\n",
            stderr);
        std::fflush(stderr);
        // _Exit rather than abort: a core dump would put the secrets already in memory into a file.
        std::_Exit(EXIT_FAILURE);
    }

    // 32 bytes encode to 44 characters, the last one "=", plus the terminating NUL.
    std::array<unsigned char, 4 * ((randomBytes + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
    OPENSSL_cleanse(bytes.data(), bytes.size());

    std::string secret(text(kind));
    secret.reserve(secretLength);
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(encoded[static_cast<std::size_t>(i)]);
        if (c == '=') continue;
        secret.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    }
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return secret;
}

}  // namespace detail

std::string generate(Kind kind) { return detail::generate(kind, &RAND_bytes); }

std::string hash(std::string_view value) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(value.data(), value.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        // SHA-256 over memory cannot fail short of a broken OpenSSL; an empty hash would match nothing
        // stored, but a wrong one could, so stop instead.
        std::fputs("ZORV: OpenSSL could not compute SHA-256. ZORV stops now.\n", stderr);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0f]);
    }
    return hex;
}

bool constantTimeEqual(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    // OpenSSL's comparison ORs the XOR of every byte pair over the whole length, written so that the
    // compiler cannot turn it back into an early exit.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool matches(std::string_view secret, std::string_view storedHash) {
    return constantTimeEqual(hash(secret), storedHash);
}

}  // namespace zorv::Secrets
