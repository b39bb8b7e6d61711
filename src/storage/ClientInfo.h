#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// IP address texts as the system keeps them: for display and the audit log only, never for a decision.
namespace ClientIP {

// The canonical text of an IPv4 or IPv6 address (zone index dropped, IPv6 in lower case and
// compressed), or nothing.
std::optional<std::string> valid(std::string_view text);

// The client address that forwarding headers claim (lower-case names): the first valid one of
// cf-connecting-ip, true-client-ip and x-real-ip, else the first entry of x-forwarded-for.
std::optional<std::string> claimed(const std::map<std::string, std::string>& headers);

}  // namespace ClientIP

// The two addresses of one request: the connection's own peer and what forwarding headers claim.
struct ClientInfo {
    std::optional<std::string> peer;
    std::optional<std::string> claimedIP;

    static const ClientInfo unknown;

    ClientInfo() = default;
    ClientInfo(std::optional<std::string> peer, std::optional<std::string> claimedIP)
        : peer(std::move(peer)), claimedIP(std::move(claimedIP)) {}

    // The claimed address, else the peer, else "unknown address".
    std::string display() const;

    bool operator==(const ClientInfo&) const = default;
};

inline const ClientInfo ClientInfo::unknown{};

}  // namespace zorv
