#include "UnicodeText.h"

namespace zorv {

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

bool UnicodeText::isValidUTF8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();)
        if (!decode(text, at)) return false;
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
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        const auto c = decode(text, next);
        if (!c || !isWhitespaceOrNewline(*c)) break;
        start = next;
    }
    // Walk forward once more and remember where the last character that is not white space ends.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        const auto c = decode(text, at);
        if (!c || !isWhitespaceOrNewline(*c)) end = at;
    }
    return text.substr(start, end - start);
}

}  // namespace zorv
