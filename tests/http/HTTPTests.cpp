/*
 * Checks the HTTP message types on their own, without sockets or an event loop. Responses are
 * built directly or through the json and error factories, then compared both as stored fields and
 * as the exact text from serialized(). That split matters: factories decide the stored status,
 * headers and body, while serialising adds or replaces the headers that every answer must carry.
 * The request tests cover equality and how the peer address and a forwarding header turn into a
 * ClientInfo.
 */
#include "HTTP.h"
#include "HTTPPrinting.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zorv;

// Compares the whole text, so an added, missing or reordered header fails here. Content-Length is
// 11 because {"ok":true} is eleven bytes, and it precedes Content-Type because "L" sorts before
// "T".
TEST(HTTPResponse, JSONSerialisesWithTheForcedHeadersInByteOrder) {
    const HTTPResponse response = HTTPResponse::json(200, Json{{"ok", true}});
    EXPECT_EQ(response.serialized(),
              "HTTP/1.1 200 OK\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "Content-Length: 11\r\n"
              "Content-Type: application/json\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "\r\n"
              "{\"ok\":true}");
}

TEST(HTTPResponse, ForcedHeadersReplaceGivenOnesOfTheSameName) {
    // Three of the given headers clash with forced ones and two do not. The false length of 999
    // goes out as 0, the size of the empty body, while Retry-After and WWW-Authenticate pass
    // through. No Content-Type appears, since this constructor was given none.
    HTTPResponse response(429,
                          {{"Content-Length", "999"},
                           {"Connection", "keep-alive"},
                           {"Retry-After", "7"},
                           {"WWW-Authenticate", "Bearer"},
                           {"Cache-Control", "max-age=60"}},
                          "");
    EXPECT_EQ(response.serialized(),
              "HTTP/1.1 429 Too Many Requests\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "Content-Length: 0\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "Retry-After: 7\r\n"
              "WWW-Authenticate: Bearer\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "\r\n");
    // The stored headers are left as they were; only the wire form is forced.
    EXPECT_EQ(response.headers.at("Content-Length"), "999");
}

TEST(HTTPResponse, JSONSetsContentTypeSortsKeysAndEscapesSlashes) {
    // The keys are out of order on purpose. "comment" must come first, being a prefix of the other
    // two, then "comment_posted" before "comment_url" because "p" sorts before "u".
    const Json value = {{"url", "https://github.com/o/r/pull/1"},
                        {"comment_url", nullptr},
                        {"comment", "a"},
                        {"comment_posted", false},
                        {"list", {1, "x/y"}}};
    const HTTPResponse response =
        HTTPResponse::json(201, value, {{"Content-Type", "text/plain"}, {"Retry-After", "3"}});
    EXPECT_EQ(response.status, 201);
    // The caller's text/plain loses to application/json, while the unrelated Retry-After is kept.
    EXPECT_EQ(response.headers,
              (std::map<std::string, std::string>{{"Content-Type", "application/json"}, {"Retry-After", "3"}}));
    EXPECT_EQ(response.body, R"({"comment":"a","comment_posted":false,"comment_url":null,"list":[1,"x\/y"],)"
                             R"("url":"https:\/\/github.com\/o\/r\/pull\/1"})");
}

TEST(HTTPResponse, UnwritableValueBecomesAnEmptyObject) {
    // Values that JSON text cannot express: a discarded value alone and inside a list, a NaN, an
    // infinity and binary data. One bad element replaces the whole body with {}, not just its own
    // member, and the status stays as given.
    const Json values[] = {
        Json(Json::value_t::discarded),
        Json{{"a", {1, Json(Json::value_t::discarded)}}},
        Json{{"n", std::numeric_limits<double>::quiet_NaN()}},
        Json{{"n", std::numeric_limits<double>::infinity()}},
        Json::binary({1, 2, 3}),
    };
    for (const Json& value : values) {
        const HTTPResponse response = HTTPResponse::json(502, value);
        EXPECT_EQ(response.status, 502);
        EXPECT_EQ(response.body, "{}");
        // The surrounding line breaks make this match a complete header line, so a length such as
        // 21 would not pass.
        EXPECT_NE(response.serialized().find("\r\nContent-Length: 2\r\n"), std::string::npos);
    }
}

TEST(HTTPResponse, ErrorBody) {
    const HTTPResponse response =
        HTTPResponse::error(401, "unauthorized", "Send it to /v1/redeem.", {{"WWW-Authenticate", "Bearer"}});
    // Comparing whole responses covers status, headers and body at once; the slashes inside the
    // message are escaped like those in any other JSON string.
    EXPECT_EQ(response, HTTPResponse(401, {{"Content-Type", "application/json"}, {"WWW-Authenticate", "Bearer"}},
                                     R"({"error":{"code":"unauthorized","message":"Send it to \/v1\/redeem."}})"));
}

TEST(HTTPResponse, ReasonPhrases) {
    // The last four rows have no phrase of their own and fall back to "Error". That includes 500,
    // and numbers that are no HTTP status at all.
    const std::pair<int, const char*> table[] = {
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {411, "Length Required"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {418, "Error"},
        {500, "Error"},
        {0, "Error"},
        {-1, "Error"},
    };
    for (const auto& [status, reason] : table) EXPECT_EQ(HTTPResponse::reason(status), reason) << status;
    EXPECT_TRUE(HTTPResponse(418, {}, "").serialized().starts_with("HTTP/1.1 418 Error\r\n"));
}

TEST(HTTPRequest, RemoteAddressDefaultsToAbsent) {
    const HTTPRequest request("GET", "/", {}, "");
    EXPECT_FALSE(request.remoteAddress.has_value());
    // The address takes part in equality, so requests that differ only in their peer are not
    // equal.
    EXPECT_NE(request, HTTPRequest("GET", "/", {}, "", "127.0.0.1"));
}

TEST(HTTPRequest, ClientIsThePeerAndTheClaimedAddress) {
    const HTTPRequest request("POST", "/v1/redeem", {{"x-forwarded-for", "198.51.100.2"}}, "{}", "::FFFF:127.0.0.1");
    // An IPv4-mapped peer written in capitals gives the same client as its lower-case form. The
    // forwarded address is kept beside the peer and does not replace it.
    EXPECT_EQ(request.client(), ClientInfo("::ffff:127.0.0.1", "198.51.100.2"));
    // A peer that does not parse as an address is treated like a missing one.
    EXPECT_EQ(HTTPRequest("GET", "/", {}, "", "not an address").client(), ClientInfo::unknown);
    EXPECT_EQ(HTTPRequest("GET", "/", {}, "").client(), ClientInfo::unknown);
}
