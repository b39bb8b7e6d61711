#include "UnicodeText.h"

#include <cstdint>
#include <cstring>

namespace zorv {

namespace {

using Byte = unsigned char;

Byte at(std::string_view s, std::size_t i) { return static_cast<Byte>(s[i]); }

// Length of the space separator that starts at `i`, or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const std::size_t left = s.size() - i;
    const Byte b0 = at(s, i);
    if (b0 == ' ' || b0 == '\t') return 1;
    if (b0 < 0x80) return 0;
    if (left >= 2 && b0 == 0xC2 && at(s, i + 1) == 0xA0) return 2;
    if (left < 3) return 0;
    const Byte b1 = at(s, i + 1), b2 = at(s, i + 2);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                 // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xAF)) return 3;  // U+2000-U+200A, U+202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                 // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                 // U+3000
    return 0;
}

// Length of the space separator that ends just before `end`, or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    const Byte last = at(s, end - 1);
    if (last == ' ' || last == '\t') return 1;
    if (last < 0x80) return 0;
    for (std::size_t length : {2u, 3u}) {
        if (length <= end && spaceAt(s, end - length) == length) return length;
    }
    return 0;
}

}  // namespace

bool UnicodeText::isValidUTF8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Heads are almost all ASCII: skip it eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i == n) break;
        const Byte b0 = at(s, i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        Byte low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) low = 0xA0;   // overlong
            if (b0 == 0xED) high = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;   // overlong
            if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length) return false;
        const Byte b1 = at(s, i + 1);
        if (b1 < low || b1 > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const Byte b = at(s, i + k);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::string_view UnicodeText::trimSpaces(std::string_view text) noexcept {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        const std::size_t length = spaceAt(text.substr(0, end), begin);
        if (length == 0) break;
        begin += length;
    }
    while (end > begin) {
        const std::size_t length = spaceBefore(text.substr(begin, end - begin), end - begin);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zorv
