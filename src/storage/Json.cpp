#include "Json.h"

#include <cstdio>

namespace zorv {

std::string JsonText::escapeSlashes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::string JsonText::write(const Json& value, int indent, bool escapeSlash) {
    std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return escapeSlash ? escapeSlashes(text) : text;
}

std::optional<Json> JsonText::parse(std::string_view text) {
    // nlohmann's reader takes a NUL byte for the end of the input, so whatever follows one would go
    // unread. No JSON text holds a raw NUL (inside a string it must be escaped), so refuse it outright.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string ISO8601::format(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss hms{time - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace

std::optional<std::chrono::sys_seconds> ISO8601::parse(std::string_view text) {
    using namespace std::chrono;
    // yyyy-mm-ddThh:mm:ss then Z or ±hh:mm
    int y, mo, d, h, mi, s;
    if (text.size() < 20) return std::nullopt;
    if (!digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    const sys_seconds utc = local - minutes{offsetMinutes};
    // An offset can carry the moment out of years 0000 to 9999, which format() cannot write back in
    // this form; taking it in would make the next file written unreadable.
    constexpr sys_seconds first = sys_days{year{0} / January / 1};
    constexpr sys_seconds last = sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};
    if (utc < first || utc > last) return std::nullopt;
    return utc;
}

}  // namespace zorv
