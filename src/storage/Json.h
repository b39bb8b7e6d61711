#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv {

using Json = nlohmann::json;

namespace JsonText {

// Writes "\/" for every "/". Correct on serialised JSON because "/" only ever occurs inside strings.
std::string escapeSlashes(std::string_view text);

// Keys come out sorted (nlohmann's object is an ordered map). indent < 0 writes one compact line.
// Invalid UTF-8 inside strings is written as U+FFFD rather than failing.
std::string write(const Json& value, int indent, bool escapeSlash);

// Compact, sorted, "/" escaped: the form of HTTP bodies.
inline std::string compact(const Json& value) { return write(value, -1, true); }
// Pretty-printed, sorted, "/" escaped: the form of config.json and state.json.
inline std::string pretty(const Json& value) { return write(value, 2, true); }

// Parses strictly; nullopt for anything that is not one whole JSON text (a raw NUL anywhere included).
std::optional<Json> parse(std::string_view text);

}  // namespace JsonText

namespace ISO8601 {

// 2025-03-01T09:30:00Z
std::string format(std::chrono::sys_seconds time);

// An internet date-time without fractions of a second, zone "Z" or a numeric offset (+hh:mm / -hh:mm).
std::optional<std::chrono::sys_seconds> parse(std::string_view text);

}  // namespace ISO8601

}  // namespace zorv
