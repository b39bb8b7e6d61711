#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// The bearer secrets ZORV hands out, and the checks of a presented secret against a stored hash.
// Everything here is a pure function and may be called from any thread.
namespace Secrets {

enum class Kind {
    invite,
    apiToken,
    admin,
};

// The kind's text form, which is also the prefix of its secrets: "zorv_inv_", "zorv_tok_", "zorv_adm_".
std::string_view text(Kind kind) noexcept;
// The kind whose text form this is exactly; nullopt for any other text.
std::optional<Kind> kindFromText(std::string_view text) noexcept;

// Length of a kind's prefix and of a whole secret: the prefix, then 43 URL-safe base64 characters
// (32 random bytes, no padding).
inline constexpr std::size_t prefixLength = 9;
inline constexpr std::size_t randomBytes = 32;
inline constexpr std::size_t secretLength = 52;

// A new secret of that kind from the system's secure random source. When that source fails the
// process ends with a message on standard error: no caller can be handed a weak secret.
std::string generate(Kind kind);

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string hash(std::string_view text);

// Equality of the two byte strings in a time that depends on their lengths only.
bool constantTimeEqual(std::string_view a, std::string_view b) noexcept;

// constantTimeEqual(hash(secret), storedHash)
bool matches(std::string_view secret, std::string_view storedHash);

namespace detail {
// The random source's signature (RAND_bytes): 1 on success.
using RandomFill = int (*)(unsigned char* buffer, int count);
// generate with the random source given; the seam that lets the encoding and the failure be checked.
std::string generate(Kind kind, RandomFill fill);
}  // namespace detail

}  // namespace Secrets

}  // namespace zorv
