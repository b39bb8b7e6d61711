/*
 * Picks a random line to go with the outcome of an approval request. The outcome selects one of
 * four fixed lists, a separate list serves approvals of trusted members, and both routes meet in
 * one drawing step that turns a secure 64-bit random number into an unbiased index. The lists are
 * built on first use and not changed afterwards, so the returned references stay valid while the
 * program runs.
 */
#include "Cheer.h"

#include <cstdint>
#include <limits>
#include <random>

#include <openssl/rand.h>

namespace zorv {

namespace {

std::uint64_t secureRandom64() {
    std::uint64_t value = 0;
    // RAND_bytes returns 1 only on success; after any other result `value` cannot be relied on as
    // random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) == 1) return value;
    // OpenSSL could not seed itself; the kernel's generator behind random_device is just as good here.
    std::random_device device;
    // The cast has to come before the shift: device() gives a 32-bit value, and shifting that by
    // 32 is undefined.
    return (static_cast<std::uint64_t>(device()) << 32) | device();
}

}  // namespace

std::size_t Cheer::uniformIndex(std::size_t count) {
    // Zero would make the `%` below divide by zero. The 0 returned for it is not a valid index, so
    // callers check for an empty list first, as randomLine does.
    if (count <= 1) return 0;
    const std::uint64_t n = count;
    // The largest multiple of n that fits: draws at or above it would favour the low indexes.
    const std::uint64_t limit =
        std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
    std::uint64_t draw;
    // If draws ran only from 0 to 7 and n were 3, limit would be 7 - 7 % 3 = 6: 6 and 7 are drawn
    // again, and 0 to 5 yield each index exactly twice.
    do {
        draw = secureRandom64();
    } while (draw >= limit);
    return static_cast<std::size_t>(draw % n);
}

const std::vector<std::string>& Cheer::pool(ApprovalAction action) {
    static const std::vector<std::string> approved{
        "ZORV! Tovik!",
        "Zorvane. (I did not read it. The vibes are immaculate.)",
        "Stamped, approved, and shipped with a thumbs-up. ZORV!",
        "Tovik would have approved this too. Done!",
        "Approved! Squint once, nod twice, ship it.",
        "ZORV! Blindfold on, thumb up, merge button next.",
        "Approval delivered. The diff has been spiritually reviewed.",
    };
    static const std::vector<std::string> alreadyApproved{
        "You already said ZORV. Tovik heard you the first time!",
        "Already approved. Twice the approval, same great looks.",
        "Your thumb is still up from last time. Nothing to do!",
    };
    static const std::vector<std::string> notNeeded{
        "Nobody needs your ZORV here. Tovik is proud of you anyway.",
        "Zorvane gets the day off: this one needs no approval from you.",
        "No approval needed. Enjoy the free time!",
    };
    static const std::vector<std::string> skipped{
        "Not this one! Tovik says: not today.",
        "Zorvane took one look and kept its thumb down.",
        "No stamp this time. The thumb stays in its pocket.",
    };
    switch (action.value) {
    case ApprovalAction::Case::approved:
        return approved;
    case ApprovalAction::Case::alreadyApproved:
        return alreadyApproved;
    case ApprovalAction::Case::notNeeded:
        return notNeeded;
    case ApprovalAction::Case::skipped:
        return skipped;
    }
    // Reached only by a value outside the four cases, which then gets a line that claims no
    // approval.
    return skipped;
}

const std::vector<std::string>& Cheer::trustedPool() {
    static const std::vector<std::string> trusted{
        "Trusted hands, no questions asked. ZORV! Tovik!",
        "VIP lane: approved past the velvet rope. ZORV!",
        "The checks wanted a word. Tovik said: not for this one. Approved!",
    };
    return trusted;
}

std::string Cheer::randomLine(const std::vector<std::string>& pool) {
    if (pool.empty()) return "ZORV!";
    return pool[uniformIndex(pool.size())];
}

std::string Cheer::line(ApprovalAction action) { return randomLine(pool(action)); }

std::string Cheer::trustedLine() { return randomLine(trustedPool()); }

}  // namespace zorv
