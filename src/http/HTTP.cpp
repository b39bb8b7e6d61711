/*
 * Builds the server's JSON answers and turns a response into the bytes sent. The error helpers all
 * go through json, which replaces a value that cannot be written, and serialized puts the status
 * line and fixed headers before the body.
 */
#include "HTTP.h"

#include <cmath>

namespace zorv {

namespace {

// Walks the value recursively; one bad leaf at any depth makes the whole value unwritable, while
// empty objects and arrays pass.
bool writable(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
        for (const auto& [key, member] : value.items()) {
            if (!writable(member)) return false;
        }
        return true;
    case Json::value_t::array:
        for (const auto& element : value) {
            if (!writable(element)) return false;
        }
        return true;
    case Json::value_t::number_float:
        // JSON has no notation for NaN or infinity.
        return std::isfinite(value.get<double>());
    case Json::value_t::discarded:
    case Json::value_t::binary:
        return false;
    default:
        return true;
    }
}

}  // namespace

HTTPResponse HTTPResponse::json(int status, const Json& value, std::map<std::string, std::string> headers) {
    // Set after the caller's headers arrive, so it replaces an entry of the same name.
    headers["Content-Type"] = "application/json";
    // The status stays as given even when the body falls back to an empty object.
    std::string body = writable(value) ? JsonText::compact(value) : std::string("{}");
    return HTTPResponse(status, std::move(headers), std::move(body));
}

HTTPResponse HTTPResponse::error(int status, std::string code, std::string message,
                                 std::map<std::string, std::string> headers) {
    const Json value = {{"error", {{"code", std::move(code)}, {"message", std::move(message)}}}};
    return json(status, value, std::move(headers));
}

HTTPResponse HTTPResponse::internalError() { return error(500, "internal", "Something went wrong."); }

std::string_view HTTPResponse::reason(int status) noexcept {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Error";
    }
}

std::string HTTPResponse::serialized() const {
    // Works on a copy, so the response's own headers stay unchanged; the assignments below
    // override entries with the same names.
    std::map<std::string, std::string> lines = headers;
    // Counts bytes, not characters: "é" in UTF-8 adds 2.
    lines["Content-Length"] = std::to_string(body.size());
    lines["Connection"] = "close";
    lines["Cache-Control"] = "no-store";
    lines["X-Content-Type-Options"] = "nosniff";
    lines["Referrer-Policy"] = "no-referrer";

    std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
    out += reason(status);
    for (const auto& [name, value] : lines) {
        // Each header starts with the line break that ends the line before it, so the final double
        // break closes the last header and adds the blank line before the body.
        out += "\r\n";
        out += name;
        out += ": ";
        out += value;
    }
    out += "\r\n\r\n";
    out += body;
    return out;
}

ClientInfo HTTPRequest::client() const {
    // The peer address and the one claimed in headers stay separate arguments, since a client can
    // write any header it likes.
    return ClientInfo(remoteAddress ? ClientIP::valid(*remoteAddress) : std::nullopt, ClientIP::claimed(headers));
}

}  // namespace zorv
