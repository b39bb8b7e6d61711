#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "UUID.h"

namespace zorv {

// One line of the owner's activity list. Kept in memory only.
struct ActivityEntry {
    enum class Kind {
        invited,
        inviteCancelled,
        joined,
        trustChanged,
        revoked,
        keychainWarning,
        approved,
        unchanged,
    };

    // Every entry is distinct unless an id is given, even with the same kind, date and text.
    UUID id = UUID::random();
    Kind kind = Kind::invited;
    std::chrono::sys_seconds date{};
    std::string text;

    bool operator==(const ActivityEntry&) const = default;
};

// The owner's activity list: newest first, never longer than `capacity`.
struct ActivityList {
    static constexpr std::size_t capacity = 50;

    std::vector<ActivityEntry> entries;

    // Puts the entry at the front; the oldest entries beyond `capacity` fall off the end.
    void add(ActivityEntry entry);

    bool operator==(const ActivityList&) const = default;
};

}  // namespace zorv
