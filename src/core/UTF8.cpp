/*
 * Copies text while replacing ill-formed UTF-8, in one forward pass. The lead byte fixes how many
 * continuation bytes must follow and how far the first may range; the sequence is then copied
 * whole or replaced by a single U+FFFD.
 */
#include "UTF8.h"

namespace zorv::UTF8 {

std::string repaired(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Continuation count and the allowed range of the first continuation byte, which excludes
        // overlong forms, surrogates and code points above U+10FFFF.
        std::size_t need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead == 0xE0) {
            need = 2, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            need = 2;
        } else if (lead == 0xED) {
            need = 2, high = 0x9F;
        } else if (lead == 0xF0) {
            need = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            need = 3;
        } else if (lead == 0xF4) {
            need = 3, high = 0x8F;
        } else {
            // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so
            // it is replaced alone.
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t have = 0;
        while (have < need && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            if (c < low || c > high) break;
            ++j, ++have;
            // Only the first continuation byte has a narrowed range.
            low = 0x80, high = 0xBF;
        }
        if (have == need) {
            out.append(bytes.substr(i, j - i));
        } else {
            out.append(replacement);
        }
        // The byte that broke a sequence is not consumed: E2 82 41 gives one U+FFFD, then "A" from
        // the next round.
        i = j;
    }
    return out;
}

}  // namespace zorv::UTF8
