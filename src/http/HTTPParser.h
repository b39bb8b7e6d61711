#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "HTTP.h"

namespace zorv::HTTPParser {

// The most bytes of the head (request line and header lines, without the blank line that ends it).
inline constexpr std::size_t maxHeaderBytes = 16384;
// The largest Content-Length accepted.
inline constexpr std::size_t maxBodyBytes = 16384;

// The request is refused with this status and sentence.
struct Failure {
    int status;
    std::string message;
    bool operator==(const Failure&) const = default;
};

// The buffer does not hold a whole request yet and nothing in it is refused yet.
struct NeedMore {
    bool operator==(const NeedMore&) const = default;
};

// A complete request (its remoteAddress always absent), a refusal, or a call for more bytes.
using Result = std::variant<HTTPRequest, Failure, NeedMore>;

// Parses everything received so far on one connection, from its first byte; keeps no state, so the
// caller simply calls again with the grown buffer. Touches nothing but its argument.
Result parse(std::string_view buffer) noexcept;

}  // namespace zorv::HTTPParser
