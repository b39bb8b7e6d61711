#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// A sliding-window count of recent events per key. In memory only; keys are never removed, and a key's
// list is pruned only when an event is recorded under it.
struct RateLimiter {
    using Seconds = std::chrono::duration<double>;
    using Time = std::chrono::system_clock::time_point;

    // Each key's event times in the order they were recorded.
    std::map<std::string, std::vector<Time>> events;

    // How long to wait before the next event under `key` fits: nothing while fewer than `limit` events
    // are recent, otherwise until the oldest recent one leaves the window, but at least one second.
    // An event is recent while now minus its time is less than the window (events dated after now
    // count as recent).
    std::optional<Seconds> retryAfter(const std::string& key, std::int64_t limit, Seconds window, Time now) const;

    // Forgets the key's events that are no longer recent and appends now.
    void record(const std::string& key, Seconds window, Time now);

    bool operator==(const RateLimiter&) const = default;
};

}  // namespace zorv
