#include "UnicodeText.h"

#include <cstdint>
#include <cstring>

namespace zorv {

namespace {

using Byte = unsigned char;

Byte byteAt(std::string_view s, std::size_t i) { return static_cast<Byte>(s[i]); }

// The text without the characters `drop` accepts at either end; bytes that are not UTF-8 are kept.
template <typename Predicate>
std::string_view trim(std::string_view text, Predicate drop) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        const auto c = UnicodeText::decode(text, next);
        if (!c || !drop(*c)) break;
        start = next;
    }
    // Walk forward once more and remember where the last character that stays ends.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        const auto c = UnicodeText::decode(text, at);
        if (!c || !drop(*c)) end = at;
    }
    return text.substr(start, end - start);
}

}  // namespace

std::optional<char32_t> UnicodeText::decode(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        ++at;
        return std::nullopt;
    }
    if (at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return value;
}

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
        const Byte b0 = byteAt(s, i);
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
        const Byte b1 = byteAt(s, i + 1);
        if (b1 < low || b1 > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const Byte b = byteAt(s, i + k);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

bool UnicodeText::isWhitespaceOrNewline(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view UnicodeText::trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isWhitespaceOrNewline);
}

bool UnicodeText::isSpace(char32_t c) {
    switch (c) {
    case 0x09: case 0x20: case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view UnicodeText::trimSpaces(std::string_view text) { return trim(text, isSpace); }

}  // namespace zorv
