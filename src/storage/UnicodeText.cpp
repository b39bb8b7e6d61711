#include "UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace zorv {

namespace {

using Byte = unsigned char;

Byte byteAt(std::string_view s, std::size_t i) { return static_cast<Byte>(s[i]); }

constexpr char32_t invalid = 0xFFFFFFFF;

struct Decoded {
    char32_t scalar;     // `invalid` when the bytes at the position do not start a well-formed sequence
    std::size_t length;  // bytes consumed; for an invalid sequence, its maximal well-formed prefix (at least 1)
};

// Decodes one scalar; ill-formed input is consumed by maximal subparts, as Unicode recommends for U+FFFD.
Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const Byte lead = byte(at);
    if (lead < 0x80) return {lead, 1};

    std::size_t need;
    char32_t scalar;
    Byte low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {invalid, 1};
    }

    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (at + i >= text.size()) return {invalid, i};
        const Byte b = byte(at + i);
        const Byte lo = i == 1 ? low : 0x80;
        const Byte hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {invalid, i};
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return {scalar, i};
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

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
    const Decoded d = decodeAt(text, at);
    if (d.scalar == invalid) {
        ++at;
        return std::nullopt;
    }
    at += d.length;
    return d.scalar;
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
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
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
    case 0x09:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view UnicodeText::trimSpaces(std::string_view text) { return trim(text, isSpace); }

std::vector<std::string_view> UnicodeText::nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        if (d.scalar != invalid && isLineBreak(d.scalar)) {
            if (i > lineStart) lines.push_back(text.substr(lineStart, i - lineStart));
            lineStart = i + d.length;
        }
        i += d.length;
    }
    if (text.size() > lineStart) lines.push_back(text.substr(lineStart));
    return lines;
}

std::string UnicodeText::repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decodeAt(bytes, i);
        if (d.scalar == invalid) {
            appendUTF8(out, 0xFFFD);
        } else {
            out.append(bytes.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

std::string UnicodeText::firstCharacters(std::string_view text, std::size_t count) {
    // Every cluster holds at least one byte, so a text this short cannot hold too many.
    if (text.size() <= count) return std::string(text);
    // ICU's iterators count in 32-bit offsets; no title comes near 2 GiB, but a longer text is cut
    // within its first 2 GiB rather than misread.
    const auto length =
        static_cast<std::int64_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UText, decltype(&utext_close)> utf8(utext_openUTF8(nullptr, text.data(), length, &status),
                                                              &utext_close);
    // The root locale: grapheme clusters are the same in every language.
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> clusters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_SUCCESS(status)) ubrk_setUText(clusters.get(), utf8.get(), &status);
    if (U_FAILURE(status)) {
        // Without ICU's rules (no memory for them), whole code points are the next best cut.
        std::size_t at = 0;
        for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) decode(text, at);
        return std::string(text.substr(0, at));
    }
    std::int32_t end = 0;
    for (std::size_t seen = 0; seen < count; ++seen) {
        const std::int32_t next = ubrk_next(clusters.get());
        if (next == UBRK_DONE) return std::string(text.substr(0, static_cast<std::size_t>(length)));
        end = next;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string UnicodeText::lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string UnicodeText::uppercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool UnicodeText::equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return lowercasedASCII(a) == lowercasedASCII(b);
}

}  // namespace zorv
