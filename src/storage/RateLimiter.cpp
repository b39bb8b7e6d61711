/*
 * Limits events per key over a sliding window: record() stores times, and retryAfter() counts the
 * recent ones without recording anything.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace zorv {

namespace {

bool isRecent(RateLimiter::Time event, RateLimiter::Seconds window, RateLimiter::Time now) {
    // An event exactly one window old no longer counts.
    return RateLimiter::Seconds(now - event) < window;
}

}  // namespace

std::optional<RateLimiter::Seconds> RateLimiter::retryAfter(const std::string& key, std::int64_t limit, Seconds window,
                                                            Time now) const {
    const auto found = events.find(key);
    if (found == events.end()) return std::nullopt;
    std::int64_t recent = 0;
    std::optional<Time> oldest;
    for (const Time event : found->second) {
        if (!isRecent(event, window, now)) continue;
        // The first recent entry is the oldest only if record() is called with times that never go
        // backwards.
        if (!oldest) oldest = event;
        ++recent;
    }
    // The zero test keeps *oldest from being read unset when limit is 0.
    if (recent == 0 || recent < limit) return std::nullopt;
    return std::max(window - Seconds(now - *oldest), Seconds(1));
}

void RateLimiter::record(const std::string& key, Seconds window, Time now) {
    std::vector<Time>& list = events[key];
    std::erase_if(list, [&](Time event) { return !isRecent(event, window, now); });
    list.push_back(now);
}

}  // namespace zorv
