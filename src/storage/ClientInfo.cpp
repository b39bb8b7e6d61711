/*
 * Picks and normalises the address text shown for a client. claimed() tries the forwarding headers
 * in a fixed order and puts each candidate through valid(), which has the system parse the text
 * and print it again, so different spellings of one address come out alike. display() prefers a
 * claimed address to the peer.
 */
#include "ClientInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "UnicodeText.h"

namespace zorv {

namespace {

constexpr std::size_t maxAddressBytes = 45;  // the longest IPv6 text, with an embedded IPv4 tail

bool isAddressCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
}

}  // namespace

std::optional<std::string> ClientIP::valid(std::string_view text) {
    std::string_view trimmed = UnicodeText::trimSpaces(text);
    // fe80::1%eth0 becomes fe80::1; without a "%", find gives npos and substr keeps the whole
    // text.
    trimmed = trimmed.substr(0, trimmed.find('%'));
    if (trimmed.empty() || trimmed.size() > maxAddressBytes) return std::nullopt;
    // This also refuses an embedded NUL, where inet_pton would stop reading and accept just the
    // part before it.
    for (char c : trimmed) {
        if (!isAddressCharacter(c)) return std::nullopt;
    }

    const std::string address(trimmed);  // inet_pton wants it terminated
    char printed[64];
    in_addr v4{};
    in6_addr v6{};
    const char* result = nullptr;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        result = inet_ntop(AF_INET, &v4, printed, sizeof printed);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        result = inet_ntop(AF_INET6, &v6, printed, sizeof printed);
    }
    if (result == nullptr) return std::nullopt;
    return std::string(result);
}

std::optional<std::string> ClientIP::claimed(const std::map<std::string, std::string>& headers) {
    for (const char* name : {"cf-connecting-ip", "true-client-ip", "x-real-ip"}) {
        if (const auto found = headers.find(name); found != headers.end()) {
            // A header with an invalid address does not end the search; the next name is tried.
            if (auto address = valid(found->second)) return address;
        }
    }
    const auto forwarded = headers.find("x-forwarded-for");
    if (forwarded == headers.end()) return std::nullopt;
    // The first entry names the original client; the later ones are the hops in between.
    const std::string_view list = forwarded->second;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = list.find(',', start);
        const std::string_view part = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (!part.empty()) return valid(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return std::nullopt;
}

std::string ClientInfo::display() const {
    if (claimedIP) return *claimedIP;
    if (peer) return *peer;
    return "unknown address";
}

}  // namespace zorv
