#pragma once

#include <ostream>

#include "HTTP.h"
#include "HTTPParser.h"

// How the tests show HTTP messages and parse results when an expectation fails.

namespace zorv {

inline void PrintTo(const HTTPRequest& r, std::ostream* out) {
    *out << "HTTPRequest{" << r.method << " " << r.path << " headers={";
    for (const auto& [name, value] : r.headers) *out << name << ": " << value << "; ";
    *out << "} body=" << r.body.size() << " bytes remote=" << r.remoteAddress.value_or("-") << "}";
}

inline void PrintTo(const HTTPResponse& r, std::ostream* out) { *out << r.serialized(); }

}  // namespace zorv

namespace zorv::HTTPParser {

inline void PrintTo(const Failure& failure, std::ostream* out) {
    *out << "Failure{" << failure.status << ", \"" << failure.message << "\"}";
}

inline void PrintTo(const NeedMore&, std::ostream* out) { *out << "NeedMore"; }

}  // namespace zorv::HTTPParser
