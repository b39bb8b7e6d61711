#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ClientInfo.h"
#include "Json.h"

namespace zorv {

// One parsed request. Header names are lower-case, values trimmed, repeats joined with ", ".
struct HTTPRequest {
    std::string method;
    std::string path;  // the target without its query; not decoded, not normalised
    std::map<std::string, std::string> headers;
    std::string body;
    std::optional<std::string> remoteAddress;  // filled in by the server after parsing

    HTTPRequest() = default;
    HTTPRequest(std::string method, std::string path, std::map<std::string, std::string> headers, std::string body,
                std::optional<std::string> remoteAddress = std::nullopt)
        : method(std::move(method)),
          path(std::move(path)),
          headers(std::move(headers)),
          body(std::move(body)),
          remoteAddress(std::move(remoteAddress)) {}

    // The connection's peer and the address forwarding headers claim, for display and the audit log.
    ClientInfo client() const;

    bool operator==(const HTTPRequest&) const = default;
};

// One response to send. Header names are kept exactly as stored; the map orders them by byte value,
// which is the order they go on the wire.
struct HTTPResponse {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;

    HTTPResponse() = default;
    HTTPResponse(int status, std::map<std::string, std::string> headers, std::string body)
        : status(status), headers(std::move(headers)), body(std::move(body)) {}

    // Compact JSON with sorted keys and "/" written as "\/", Content-Type "application/json".
    // A value that is not writable JSON (a discarded value, binary data, a non-finite number) becomes "{}".
    static HTTPResponse json(int status, const Json& value, std::map<std::string, std::string> headers = {});

    // {"error":{"code":…,"message":…}}: the body of every error answer of the system.
    static HTTPResponse error(int status, std::string code, std::string message,
                              std::map<std::string, std::string> headers = {});

    // 500 "internal": the answer to any failure nobody foresaw.
    static HTTPResponse internalError();

    // The reason phrase of the status line; "Error" for a status the system does not use.
    static std::string_view reason(int status) noexcept;

    // The whole wire form. Content-Length, Connection, Cache-Control, X-Content-Type-Options and
    // Referrer-Policy are always set here, so no route can forget them.
    std::string serialized() const;

    bool operator==(const HTTPResponse&) const = default;
};

}  // namespace zorv
