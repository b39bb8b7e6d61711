#include "HTTPParser.h"

#include "UnicodeText.h"

namespace zorv {

namespace {

using HTTPParser::Failure;
using HTTPParser::NeedMore;
using HTTPParser::Result;

constexpr std::string_view terminator = "\r\n\r\n";
constexpr std::size_t maxTargetBytes = 2048;
constexpr std::size_t maxMethodLength = 8;
constexpr std::size_t maxContentLengthDigits = 9;

Failure headersTooLarge() { return {431, "The headers are too large."}; }
Failure badRequest(const char* message) { return {400, message}; }

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameCharacter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z') || isDigit(c) || c == '-'; }
// Every control character except the tab, as bytes; the head is valid UTF-8, so no byte of a
// multi-byte scalar can look like one.
bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
}

bool validMethod(std::string_view method) {
    if (method.empty() || method.size() > maxMethodLength) return false;
    for (char c : method) {
        if (!isUpper(c)) return false;
    }
    return true;
}

bool validTarget(std::string_view target) {
    if (target.empty() || target.front() != '/' || target.size() > maxTargetBytes) return false;
    for (char c : target) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E) return false;
    }
    return true;
}

// Header names that decide how the request is read or who sent it: a second copy is refused rather
// than joined, so that no two readers of the same request can disagree about them.
bool mustBeSingle(std::string_view name) {
    return name == "content-length" || name == "host" || name == "authorization" || name == "content-type";
}

Result parseHead(std::string_view buffer, std::size_t headEnd) {
    const std::string_view head = buffer.substr(0, headEnd);
    if (head.size() > HTTPParser::maxHeaderBytes) return headersTooLarge();
    if (!UnicodeText::isValidUTF8(head)) return badRequest("The headers are not text.");

    // The request line ends at the first CR LF; a bare CR or LF stays inside its line.
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);

    std::string_view pieces[3];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t space = requestLine.find(' ', start);
        if (count == 3) return badRequest("The request line is malformed.");
        pieces[count++] = requestLine.substr(start, space == std::string_view::npos ? space : space - start);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    if (count != 3 || (pieces[2] != "HTTP/1.1" && pieces[2] != "HTTP/1.0"))
        return badRequest("The request line is malformed.");

    const std::string_view method = pieces[0];
    if (!validMethod(method)) return badRequest("The method is malformed.");

    const std::string_view target = pieces[1];
    if (!validTarget(target)) return badRequest("The path is malformed.");
    const std::string_view path = target.substr(0, target.find('?'));

    std::map<std::string, std::string> headers;
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);

        const std::size_t colon = line.find(':');
        // A leading space or tab would be an obsolete folded continuation; it is refused, not joined.
        if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t')
            return badRequest("A header is malformed.");

        const std::string_view rawName = line.substr(0, colon);
        const std::string_view value = UnicodeText::trimSpaces(line.substr(colon + 1));
        for (char c : value) {
            if (isControl(c)) return badRequest("A header value has a control character.");
        }
        // Checked on the raw bytes: a space before the colon, or any letter outside ASCII, is refused.
        std::string name(rawName);
        for (char& c : name) {
            if (!isNameCharacter(c)) return badRequest("A header name is malformed.");
            if (isUpper(c)) c = static_cast<char>(c - 'A' + 'a');
        }

        const auto found = headers.lower_bound(name);
        if (found == headers.end() || found->first != name) {
            headers.emplace_hint(found, std::move(name), std::string(value));
        } else if (mustBeSingle(name)) {
            return badRequest("A header is repeated.");
        } else {
            found->second += ", ";
            found->second += value;
        }
    }

    if (headers.contains("transfer-encoding"))
        return Failure{501, "Transfer-Encoding is not supported; send a Content-Length."};

    std::size_t length = 0;
    if (const auto found = headers.find("content-length"); found != headers.end()) {
        const std::string& text = found->second;
        if (text.empty() || text.size() > maxContentLengthDigits) return badRequest("The Content-Length is malformed.");
        for (char c : text) {
            if (!isDigit(c)) return badRequest("The Content-Length is malformed.");
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (length > HTTPParser::maxBodyBytes) return Failure{413, "The body is too large."};
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
        return Failure{411, "Send a Content-Length."};
    }

    const std::size_t bodyStart = headEnd + terminator.size();
    if (buffer.size() - bodyStart < length) return NeedMore{};
    // Anything after the declared body is ignored: one request per connection.
    return HTTPRequest(std::string(method), std::string(path), std::move(headers),
                       std::string(buffer.substr(bodyStart, length)));
}

}  // namespace

Result HTTPParser::parse(std::string_view buffer) noexcept {
    const std::size_t headEnd = buffer.find(terminator);
    if (headEnd == std::string_view::npos) {
        if (buffer.size() > maxHeaderBytes + terminator.size()) return headersTooLarge();
        return NeedMore{};
    }
    return parseHead(buffer, headEnd);
}

}  // namespace zorv
