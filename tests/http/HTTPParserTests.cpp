/*
 * Pins down what HTTPParser::parse answers for exact byte strings: a request, a Failure with its
 * status and message, or NeedMore. One table holds the raw bytes with the expected Result, and a
 * parameterized test runs parse once for each row. Several rows break two rules at once, so the
 * table also fixes the order in which the checks run. A separate test feeds growing prefixes of
 * one request, as a connection delivers them, and expects NeedMore until the last byte is there.
 */
#include "HTTPParser.h"
#include "HTTPPrinting.h"

#include <gtest/gtest.h>

using namespace zorv;
using HTTPParser::Failure;
using HTTPParser::NeedMore;
using HTTPParser::Result;
using Headers = std::map<std::string, std::string>;
using namespace std::string_literals;

namespace {

struct Case {
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    // A std::string rather than a C string, because a case may carry a NUL byte that must reach
    // the parser.
    std::string raw;
    Result expected;
};

// GoogleTest finds this through the namespace of Case when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Builds the expected success. Header names must be given in lower case and values already
// trimmed, since that is the form the parser stores them in.
Result request(std::string method, std::string path, Headers headers = {}, std::string body = "") {
    return HTTPRequest(std::move(method), std::move(path), std::move(headers), std::move(body));
}

// The limit is 16384 bytes without the closing blank line. A buffer with no terminator gets four
// bytes more, so 16388 bytes still answer NeedMore and 16389 are refused.
const Result tooLarge = Failure{431, "The headers are too large."};
// Covers a UTF-8 sequence cut short (C3 before the line end) and an overlong one (C0 AF).
const Result notText = Failure{400, "The headers are not text."};
// The line must split at single spaces into exactly three parts. "GET  / HTTP/1.1" gives four and
// fails here, while "GET  HTTP/1.1" gives three with an empty middle and so fails as a bad path
// instead.
const Result badLine = Failure{400, "The request line is malformed."};
// One to eight capital letters pass. The method is judged before the path, so "get *" gets this
// answer and not the one for the path.
const Result badMethod = Failure{400, "The method is malformed."};
// The target must start with "/", which rules out "*" and absolute URLs, and 2048 bytes is the
// longest accepted. A query is cut off, but "//", dot segments and %2F stay as sent.
const Result badPath = Failure{400, "The path is malformed."};
// Given for a line with no colon, with nothing before the colon, or starting with a space or tab:
// folded lines are refused, not joined to the line above.
const Result badHeader = Failure{400, "A header is malformed."};
// Checked before the name, so "Bad Name: a\x01" lands here. A tab inside a value is allowed, and a
// bare LF at its end is reported, not trimmed away.
const Result controlValue = Failure{400, "A header value has a control character."};
// Names are limited to ASCII: the Kelvin sign, whose Unicode lower case is "k", must not turn into
// a plain letter. Underscores and space before the colon are refused too.
const Result badName = Failure{400, "A header name is malformed."};
// Applies to host, authorization, content-type and content-length, even when both values are
// equal. A repeated accept is joined instead: "a", "b" and an empty value become "a, b, ".
const Result repeated = Failure{400, "A header is repeated."};
// Comes after the check for repeats but before the length is read, so "Content-Length: x" beside
// Transfer-Encoding still answers 501.
const Result chunked = Failure{501, "Transfer-Encoding is not supported; send a Content-Length."};
// Takes one to nine digits and nothing else. "0000000001" is refused for its ten digits although
// its value is 1, while "003" is accepted as 3.
const Result badLength = Failure{400, "The Content-Length is malformed."};
// Decided from the declared length alone: 16385 is refused before any body byte arrives.
const Result bodyTooLarge = Failure{413, "The body is too large."};
// For POST, PUT and PATCH; GET and DELETE without a length get an empty body, and bytes after
// their head are ignored.
const Result lengthRequired = Failure{411, "Send a Content-Length."};

// A head of exactly `size` bytes: the request line and one padding header.
std::string headOf(std::size_t size) {
    const std::string start = "GET / HTTP/1.1\r\nx-pad: ";
    // The start is 23 bytes, so a head of 16384 gets 16361 letters of padding. A size below 23
    // would wrap around in the unsigned subtraction.
    return start + std::string(size - start.size(), 'a');
}

std::vector<Case> cases() {
    // Ends its own line but not the head, so each row adds its headers and the closing blank line.
    const std::string get = "GET / HTTP/1.1\r\n";
    const std::string target2048 = "/" + std::string(2047, 't');
    // Literals are split after some hex escapes because a following "a" would be read as another
    // hex digit. The row with a NUL needs the s suffix, or the text would end at that byte.
    return {
        // Finding the end of the head, and its size.
        {"MinimalRequest", "GET / HTTP/1.1\r\n\r\n", request("GET", "/")},
        {"Empty", "", NeedMore{}},
        {"HeadNotEndedYet", get + "Host: a\r\n", NeedMore{}},
        {"NoTerminatorAt16388Bytes", std::string(16388, 'a'), NeedMore{}},
        {"NoTerminatorAt16389Bytes", std::string(16389, 'a'), tooLarge},
        {"HeadOf16384Bytes", headOf(16384) + "\r\n\r\n",
         request("GET", "/", {{"x-pad", std::string(16384 - 23, 'a')}})},
        {"HeadOf16385Bytes", headOf(16385) + "\r\n\r\n", tooLarge},
        {"LFOnlyNeverCompletes", "GET / HTTP/1.1\nHost: a\n\n", NeedMore{}},
        {"LFOnlyRefusedPastTheLimit", "GET / HTTP/1.1\nHost: a\n\n" + std::string(16389 - 24, 'a'), tooLarge},
        {"HeadNotUTF8", get + "X-Name: caf\xC3\r\n\r\n", notText},
        {"HeadWithOverlongUTF8", get + "X-Name: \xC0\xAF\r\n\r\n", notText},

        // The request line.
        {"HTTP10", "DELETE /v1/invites/abc HTTP/1.0\r\n\r\n", request("DELETE", "/v1/invites/abc")},
        {"LeadingEmptyLine", "\r\nGET / HTTP/1.1\r\n\r\n", badLine},
        {"TwoSpaces", "GET  / HTTP/1.1\r\n\r\n", badLine},
        {"TrailingSpace", "GET / HTTP/1.1 \r\n\r\n", badLine},
        {"LeadingSpace", " GET / HTTP/1.1\r\n\r\n", badLine},
        {"MissingVersion", "GET /\r\n\r\n", badLine},
        {"LowerCaseVersion", "GET / http/1.1\r\n\r\n", badLine},
        {"HTTP2", "GET / HTTP/2.0\r\n\r\n", badLine},
        {"TabAsSeparator", "GET\t/ HTTP/1.1\r\n\r\n", badLine},
        {"BareLFInRequestLine", "GET / HTTP/1.1\nHost: a\r\n\r\n", badLine},
        {"LowerCaseMethod", "get / HTTP/1.1\r\n\r\n", badMethod},
        {"EmptyMethod", " / HTTP/1.1\r\n\r\n", badMethod},
        {"MethodWithDigit", "GET2 / HTTP/1.1\r\n\r\n", badMethod},
        {"MethodOfEightLetters", "ABCDEFGH / HTTP/1.1\r\n\r\n", request("ABCDEFGH", "/")},
        {"MethodOfNineLetters", "ABCDEFGHI / HTTP/1.1\r\n\r\n", badMethod},
        {"MethodCheckedBeforePath", "get * HTTP/1.1\r\n\r\n", badMethod},
        {"QueryDropped", "GET /a?b=1 HTTP/1.1\r\n\r\n", request("GET", "/a")},
        {"PathKeptAsSent", "GET //a/./../%2F? HTTP/1.1\r\n\r\n", request("GET", "//a/./../%2F")},
        {"AsteriskTarget", "OPTIONS * HTTP/1.1\r\n\r\n", badPath},
        {"AbsoluteTarget", "GET http://127.0.0.1/healthz HTTP/1.1\r\n\r\n", badPath},
        {"EmptyTarget", "GET  HTTP/1.1\r\n\r\n", badPath},
        {"TargetOf2048Bytes", "GET " + target2048 + " HTTP/1.1\r\n\r\n", request("GET", target2048)},
        {"TargetOf2049Bytes", "GET " + target2048 + "t HTTP/1.1\r\n\r\n", badPath},
        {"NonASCIITarget", "GET /caf\xC3\xA9 HTTP/1.1\r\n\r\n", badPath},
        {"ControlInTarget", "GET /a\x7F HTTP/1.1\r\n\r\n", badPath},

        // Header lines.
        {"HeadersLowerCasedAndTrimmed", get + "Host: 127.0.0.1:8787\r\nX-Pad:\t a b \xC2\xA0\xE3\x80\x80\r\n\r\n",
         request("GET", "/", {{"host", "127.0.0.1:8787"}, {"x-pad", "a b"}})},
        {"EmptyValue", get + "X-Empty:\r\n\r\n", request("GET", "/", {{"x-empty", ""}})},
        {"ColonsInValue", get + "X-Url: https://a:1/b\r\n\r\n", request("GET", "/", {{"x-url", "https://a:1/b"}})},
        {"NoColon", get + "Host\r\n\r\n", badHeader},
        {"ColonFirst", get + ": value\r\n\r\n", badHeader},
        {"ObsFoldWithSpace", get + "X-A: one\r\n two\r\n\r\n", badHeader},
        {"ObsFoldWithTab", get + "X-A: one\r\n\ttwo: x\r\n\r\n", badHeader},
        {"TabInValueAccepted", get + "X-A: a\tb\r\n\r\n", request("GET", "/", {{"x-a", "a\tb"}})},
        {"BareCRInValue", get + "X-A: a\rb\r\n\r\n", controlValue},
        {"BareLFInValue", get + "X-A: a\nb\r\n\r\n", controlValue},
        {"NulInValue", get + "X-A: a\0b\r\n\r\n"s, controlValue},
        {"DELInValue", get + "X-A: a\x7F\r\n\r\n", controlValue},
        {"BareLFAtEndOfValue", get + "X-A: a\n\r\n\r\n", controlValue},
        {"VerticalTabAtStartOfValue",
         get + "X-A: \x0B"
               "a\r\n\r\n",
         controlValue},
        {"LineSeparatorsAtTheEndsKept",
         get + "X-A: \xC2\x85"
               "a\xE2\x80\xA8\r\n\r\n",
         request("GET", "/",
                 {{"x-a",
                   "\xC2\x85"
                   "a\xE2\x80\xA8"}})},
        {"ControlCheckedBeforeName", get + "Bad Name: a\x01\r\n\r\n", controlValue},
        {"SpaceBeforeColon", get + "Host : a\r\n\r\n", badName},
        {"TabBeforeColon", get + "Host\t: a\r\n\r\n", badName},
        {"NonASCIIName", get + "K\xC3\xA9y: a\r\n\r\n", badName},
        {"KelvinSignName", get + "\xE2\x84\xAA-Key: a\r\n\r\n", badName},
        {"UnderscoreInName", get + "X_A: a\r\n\r\n", badName},
        {"RepeatedHeaderJoined", get + "Accept: a\r\nACCEPT: b\r\naccept: \r\n\r\n",
         request("GET", "/", {{"accept", "a, b, "}})},
        {"RepeatedHost", get + "Host: a\r\nhost: a\r\n\r\n", repeated},
        {"RepeatedAuthorization", get + "Authorization: Bearer a\r\nAUTHORIZATION: Bearer b\r\n\r\n", repeated},
        {"RepeatedContentType", get + "Content-Type: a\r\nContent-type: a\r\n\r\n", repeated},
        {"RepeatedContentLength", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", repeated},
        {"RepeatCheckedBeforeTransferEncoding", get + "Transfer-Encoding: chunked\r\nHost: a\r\nHost: b\r\n\r\n",
         repeated},

        // Body framing.
        {"TransferEncoding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", chunked},
        {"TransferEncodingWithContentLength",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: identity\r\n\r\nabc", chunked},
        {"TransferEncodingBeforeLengthCheck", "POST / HTTP/1.1\r\nContent-Length: x\r\nTransfer-Encoding: a\r\n\r\n",
         chunked},
        {"PostWithBody", "POST /v1/redeem HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         request("POST", "/v1/redeem", {{"content-type", "application/json"}, {"content-length", "2"}}, "{}")},
        {"BodyNotComplete", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcd", NeedMore{}},
        {"BytesAfterBodyIgnored", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\n\r\n",
         request("POST", "/", {{"content-length", "3"}}, "abc")},
        {"LeadingZeros", "PUT / HTTP/1.1\r\nContent-Length: 003\r\n\r\nabc",
         request("PUT", "/", {{"content-length", "003"}}, "abc")},
        {"ZeroLength", "PATCH / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         request("PATCH", "/", {{"content-length", "0"}})},
        {"LengthOf16384", "POST / HTTP/1.1\r\nContent-Length: 16384\r\n\r\n" + std::string(16384, 'b'),
         request("POST", "/", {{"content-length", "16384"}}, std::string(16384, 'b'))},
        {"LengthOf16385", "POST / HTTP/1.1\r\nContent-Length: 16385\r\n\r\n", bodyTooLarge},
        {"LengthOfNineDigits", "POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", bodyTooLarge},
        {"LengthOfTenDigits", "POST / HTTP/1.1\r\nContent-Length: 0000000001\r\n\r\nx", badLength},
        {"LengthWithPlus", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", badLength},
        {"LengthNegative", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", badLength},
        {"LengthWithInnerSpace", "POST / HTTP/1.1\r\nContent-Length: 1 0\r\n\r\n", badLength},
        {"LengthEmpty", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", badLength},
        {"LengthList", "POST / HTTP/1.1\r\nContent-Length: 1,1\r\n\r\nx", badLength},
        {"LengthPaddedIsTrimmed", "POST / HTTP/1.1\r\nContent-Length:  2 \r\n\r\nab",
         request("POST", "/", {{"content-length", "2"}}, "ab")},
        {"PostWithoutLength", "POST / HTTP/1.1\r\n\r\n", lengthRequired},
        {"PutWithoutLength", "PUT / HTTP/1.1\r\n\r\n", lengthRequired},
        {"PatchWithoutLength", "PATCH / HTTP/1.1\r\n\r\nbody", lengthRequired},
        {"GetWithoutLengthIgnoresBytes", "GET / HTTP/1.1\r\n\r\nstray", request("GET", "/")},
        {"DeleteWithoutLength", "DELETE / HTTP/1.1\r\n\r\n", request("DELETE", "/")},
        {"GetWithLengthWaits", "GET / HTTP/1.1\r\nContent-Length: 2\r\n\r\na", NeedMore{}},
        {"GetWithLengthCarriesBody", "GET / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
         request("GET", "/", {{"content-length", "2"}}, "ab")},
    };
}

class HTTPParserTable : public testing::TestWithParam<Case> {};

TEST_P(HTTPParserTable, Parses) { EXPECT_EQ(HTTPParser::parse(GetParam().raw), GetParam().expected); }

// The generated name makes each row selectable by itself, for example
// Rules/HTTPParserTable.Parses/HTTP10.
INSTANTIATE_TEST_SUITE_P(Rules, HTTPParserTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The server calls again after every read; no prefix of a request may be taken for the whole.
TEST(HTTPParser, EveryPrefixOfARequestNeedsMore) {
    // The body is 13 bytes long, matching the Content-Length; change both together, or the loop
    // below no longer ends one byte short of a complete request.
    const std::string raw =
        "POST /v1/pull-requests HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t\r\n"
        "Content-Length: 13\r\n\r\n{\"url\":\"x/y\"}";
    for (std::size_t n = 0; n < raw.size(); ++n) {
        // Result is spelled out because a variant compares only with the same variant type. The
        // streamed n names the prefix length that failed.
        ASSERT_EQ(HTTPParser::parse(std::string_view(raw).substr(0, n)), Result(NeedMore{})) << n;
    }
    // Shows that the loop did not pass merely because the parser asks for more whatever it is
    // given.
    EXPECT_EQ(
        HTTPParser::parse(raw),
        request("POST", "/v1/pull-requests",
                {{"host", "127.0.0.1"}, {"authorization", "Bearer t"}, {"content-length", "13"}}, "{\"url\":\"x/y\"}"));
}

}  // namespace
