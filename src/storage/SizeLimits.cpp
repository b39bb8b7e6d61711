/*
 * Formats a change's size for people: the counts get digit groups, while the limits beside them
 * are printed plain.
 */
#include "SizeLimits.h"

namespace zorv {

std::string SizeLimits::grouped(std::int64_t value) {
    // Work on the unsigned magnitude so that the most negative value has a magnitude too.
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Digits left, this one included: in 1234567 it is 6 at the 2 and 3 at the 5, so a comma
        // precedes both. The test on i keeps 123 from starting with one.
        const std::size_t after = digits.size() - i;
        if (i > 0 && after % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string SizeLimits::describe(std::int64_t files, std::int64_t lines) const {
    return grouped(files) + (files == 1 ? " file" : " files") + " (limit " + std::to_string(maxChangedFiles) + "), " +
           grouped(lines) + (lines == 1 ? " changed line" : " changed lines") + " (limit " +
           std::to_string(maxChangedLines) + ")";
}

}  // namespace zorv
