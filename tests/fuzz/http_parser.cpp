// HTTPParser::parse on any bytes: it never throws (it is noexcept), never asks for more bytes than a
// request may have, and, because the server calls it again with the grown buffer and acts on the
// first answer that is not NeedMore, every prefix that gets such an answer gets the whole buffer's.

#include <algorithm>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "HTTP.h"
#include "HTTPParser.h"

using namespace zorv;
using zorv::fuzz::bytes;

namespace {

constexpr std::string_view terminator = "\r\n\r\n";

bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
}

void checkRequest(const HTTPRequest& request, std::string_view buffer) {
    FUZZ_REQUIRE(!request.remoteAddress);
    FUZZ_REQUIRE(!request.method.empty() && request.method.size() <= 8);
    FUZZ_REQUIRE(
        std::all_of(request.method.begin(), request.method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    FUZZ_REQUIRE(!request.path.empty() && request.path.front() == '/' && request.path.size() <= 2048);
    FUZZ_REQUIRE(std::all_of(request.path.begin(), request.path.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x21 && b <= 0x7E && c != '?';
    }));
    for (const auto& [name, value] : request.headers) {
        FUZZ_REQUIRE(!name.empty());
        FUZZ_REQUIRE(std::all_of(name.begin(), name.end(),
                                 [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }));
        FUZZ_REQUIRE(std::none_of(value.begin(), value.end(), isControl));
    }
    FUZZ_REQUIRE(!request.headers.contains("transfer-encoding"));

    const auto length = request.headers.find("content-length");
    if (length == request.headers.end()) {
        FUZZ_REQUIRE(request.body.empty());
        FUZZ_REQUIRE(request.method != "POST" && request.method != "PUT" && request.method != "PATCH");
    } else {
        FUZZ_REQUIRE(std::to_string(request.body.size()).size() <= length->second.size());
        FUZZ_REQUIRE(std::stoul(length->second) == request.body.size());
    }
    FUZZ_REQUIRE(request.body.size() <= HTTPParser::maxBodyBytes);
    // The body is the bytes right after the head, never anything before or beyond the declared length.
    const std::size_t bodyStart = buffer.find(terminator) + terminator.size();
    FUZZ_REQUIRE(buffer.substr(bodyStart, request.body.size()) == request.body);
}

void checkFailure(const HTTPParser::Failure& failure) {
    static const std::set<int> statuses{400, 411, 413, 431, 501};
    FUZZ_REQUIRE(statuses.contains(failure.status));
    FUZZ_REQUIRE(HTTPResponse::reason(failure.status) != "Error");
    FUZZ_REQUIRE(!failure.message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view buffer = bytes(data, size);
    const HTTPParser::Result whole = HTTPParser::parse(buffer);
    FUZZ_REQUIRE(HTTPParser::parse(buffer) == whole);

    if (const auto* request = std::get_if<HTTPRequest>(&whole)) {
        checkRequest(*request, buffer);
    } else if (const auto* failure = std::get_if<HTTPParser::Failure>(&whole)) {
        checkFailure(*failure);
    } else {
        // A connection that keeps sending must be refused before its buffer outgrows one request.
        FUZZ_REQUIRE(size <= HTTPParser::maxHeaderBytes + terminator.size() + HTTPParser::maxBodyBytes);
    }

    // Short buffers: every prefix; long ones: a spread of prefixes and the end of the head.
    std::set<std::size_t> cuts;
    if (size <= 256) {
        for (std::size_t cut = 0; cut < size; ++cut) cuts.insert(cut);
    } else {
        for (std::size_t i = 0; i < 16; ++i) cuts.insert(size * i / 16);
        if (const std::size_t head = buffer.find(terminator); head != std::string_view::npos) {
            for (std::size_t cut = head; cut <= head + terminator.size() && cut < size; ++cut) cuts.insert(cut);
        }
    }
    for (const std::size_t cut : cuts) {
        const HTTPParser::Result early = HTTPParser::parse(buffer.substr(0, cut));
        if (!std::holds_alternative<HTTPParser::NeedMore>(early)) FUZZ_REQUIRE(early == whole);
    }
    return 0;
}
