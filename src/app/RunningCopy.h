#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorv {

// The copy of ZORV that holds the lock, as its lock file names it.
struct RunningCopy {
    std::int64_t pid = 0;
    std::optional<std::string> build;  // CFBundleVersion of its bundle; absent for a development build

    bool operator==(const RunningCopy&) const = default;
};

}  // namespace zorv
