/*
 * Trims, splits and repairs UTF-8 text without assuming that it is well formed. The three public
 * functions share one loop: decode at a position, judge the scalar, advance by the decoded length.
 * Since that length is at least 1, the loops end on any input. Trimming and splitting return views
 * into the caller's text, which must outlive them; the repair returns a new string.
 */
#include "UnicodeText.h"

#include <cstdint>

namespace zorv::UnicodeText {

namespace {

// Lies above U+10FFFF, so no decoded scalar can equal it.
constexpr char32_t invalid = 0xFFFFFFFF;

struct Decoded {
    char32_t scalar;     // `invalid` when the bytes at the position do not start a well-formed sequence
    std::size_t length;  // bytes consumed; for an invalid sequence, its maximal well-formed prefix (at least 1)
};

// Decodes one scalar; ill-formed input is consumed by maximal subparts, as Unicode recommends for U+FFFD.
Decoded decodeAt(std::string_view text, std::size_t at) {
    // The position must be inside the text, since the lead byte is read without a bounds check.
    // The unsigned cast keeps bytes from 0x80 up from comparing as negative.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};

    std::size_t need;
    char32_t scalar;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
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
        // For text cut off mid-sequence, the length covers just the bytes present.
        if (at + i >= text.size()) return {invalid, i};
        const std::uint8_t b = byte(at + i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {invalid, i};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 through 0x82 to 0x20AC.
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return {scalar, i};
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpace(char32_t c) {
    return c == 0x09 || isLineBreak(c) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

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

}  // namespace

std::string_view trimmed(std::string_view text) {
    // The size serves as the "nothing kept yet" mark, so text that is all white space leaves start
    // beyond end and yields an empty view.
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        if (d.scalar == invalid || !isWhiteSpace(d.scalar)) {
            if (start == text.size()) start = i;
            // Moves on with every kept scalar, so white space between words survives and only the
            // trailing run is cut.
            end = i + d.length;
        }
        i += d.length;
    }
    if (start >= end) return {};
    return text.substr(start, end - start);
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        if (d.scalar != invalid && isLineBreak(d.scalar)) {
            // In CR LF the CR ends the line and the LF finds nothing since, so the pair makes no
            // extra piece. A line of blanks is not empty and is kept.
            if (i > lineStart) lines.push_back(text.substr(lineStart, i - lineStart));
            lineStart = i + d.length;
        }
        i += d.length;
    }
    // The last line needs no closing break.
    if (text.size() > lineStart) lines.push_back(text.substr(lineStart));
    return lines;
}

std::string repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decodeAt(bytes, i);
        if (d.scalar == invalid) {
            appendUTF8(out, 0xFFFD);
        } else {
            // Valid sequences are copied as they are, not encoded again.
            out.append(bytes.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

}  // namespace zorv::UnicodeText
