#pragma once

#include <cstdint>
#include <string>

namespace zorv {

// The most changed files and the most changed lines (additions plus deletions); a change at a limit passes.
struct SizeLimits {
    static constexpr std::int64_t defaultMaxChangedFiles = 10;
    static constexpr std::int64_t defaultMaxChangedLines = 3000;

    std::int64_t maxChangedFiles = defaultMaxChangedFiles;
    std::int64_t maxChangedLines = defaultMaxChangedLines;

    // "12 files (limit 10), 4,500 changed lines (limit 3000)"
    std::string describe(std::int64_t files, std::int64_t lines) const;

    // Decimal with a comma between groups of three digits: 1234567 → "1,234,567", -1234 → "-1,234".
    static std::string grouped(std::int64_t value);

    bool operator==(const SizeLimits&) const = default;
};

}  // namespace zorv
