/*
 * Turns config.json into a settings object and back, and judges those settings. Loading reads the
 * bytes, parses them and lets fromJson lay the keys it finds over the defaults; saving runs the
 * other way, through toJson and encode to an atomic write. Decoding refuses values of the wrong
 * shape, while low ports, odd invite hours and unusable addresses load without error and are
 * reported by problems(), which a caller has to ask for itself. The private URL parser serves
 * inviteURL(), and problems() uses that in turn to judge the public address.
 */
#include "ZORVConfig.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "PullRequestLinkNames.h"
#include "UnicodeText.h"

namespace zorv {

namespace {

// The owner types the repository list, and may type any letters; two spellings that differ only in
// letter case are one entry whatever the alphabet, so the comparison lower-cases by Unicode's tables
// (those of the C.UTF-8 locale), not just A to Z. A byte that is not UTF-8 stands for itself.
std::u32string lowercasedUnicode(std::string_view text) {
    // Looked up once, on the first call. The locale is static too, because the facet reference
    // stays valid only while some locale holds the facet. Its constructor throws when the system
    // has no C.UTF-8, and the null pointer then selects the ASCII branch below.
    static const std::ctype<wchar_t>* const letters = []() -> const std::ctype<wchar_t>* {
        try {
            static const std::locale utf8("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(utf8);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }();
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t here = at;
        const auto c = UnicodeText::decode(text, at);
        if (!c) {
            // Past the last code point, so it never equals a character.
            out += static_cast<char32_t>(0x110000 + static_cast<unsigned char>(text[here]));
        } else if (*c == 0x130) {
            // Capital I with dot above keeps its dot: i followed by the combining dot.
            out += U"i\u0307";
        } else if (letters) {
            out += static_cast<char32_t>(letters->tolower(static_cast<wchar_t>(*c)));
        } else {
            // Without the locale, letters outside A to Z keep their case, so É and é count as
            // different.
            out += *c >= U'A' && *c <= U'Z' ? static_cast<char32_t>(*c - U'A' + U'a') : *c;
        }
    }
    return out;
}

// --- URLs --------------------------------------------------------------------------------------------
// Just enough of RFC 3986 to know whether a text is an absolute URL and what its parts are.

struct URLParts {
    // Kept as typed, not lower-cased, so a comparison with "https" is case-sensitive.
    std::string scheme;
    // True after any "//", even with nothing behind it, so a caller that needs a real host must
    // also check that `host` is not empty.
    bool hasHost = false;
    std::string host;  // lower-cased, percent escapes decoded; an IP literal keeps its brackets
    bool hasUserInfo = false;
    bool hasQuery = false;
    bool hasFragment = false;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that isHex accepts. Setting bit 0x20 lower-cases a letter, so 'F' and 'f' both
// give 5 + 10 = 15.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isUnreserved(char c) {
    return UnicodeText::isASCIILetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a well-formed percent escape.
bool isURLPart(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the index 1 + 2 reaches the size 3,
            // so it is refused before text[i + 2] is read.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Relies on isURLPart having accepted the text, since it reads two characters after a % without a
// bounds check. "%4C" gives 4 * 16 + 12 = 76, the letter L.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isIPLiteral(std::string_view inner) {
    if (!inner.empty() && (inner.front() == 'v' || inner.front() == 'V')) {
        // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        const std::size_t dot = inner.find('.');
        // The dot must leave at least one digit after the v and one character after itself: "v1.a"
        // has its dot at 2 and passes, "v.a" has it at 1 and fails.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inner.size()) return false;
        if (!std::all_of(inner.begin() + 1, inner.begin() + static_cast<std::ptrdiff_t>(dot), isHex)) return false;
        const std::string_view rest = inner.substr(dot + 1);
        return std::all_of(rest.begin(), rest.end(),
                           [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
    }
    in6_addr address;
    // inet_pton needs a NUL-terminated string, which a view does not promise, hence the copy. It
    // returns 1 only for a well-formed address.
    return inet_pton(AF_INET6, std::string(inner).c_str(), &address) == 1;
}

// Peels off the scheme, then the fragment, the query, the authority and the path, and gives
// nullopt at the first part that breaks the grammar. A text without "//" can still pass, with
// hasHost false.
std::optional<URLParts> parseURL(std::string_view text) {
    URLParts parts;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    parts.scheme = std::string(text.substr(0, colon));
    if (!UnicodeText::isASCIILetterOrDigit(parts.scheme.front()) ||
        (parts.scheme.front() >= '0' && parts.scheme.front() <= '9'))
        return std::nullopt;
    for (char c : parts.scheme)
        if (!UnicodeText::isASCIILetterOrDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes first because it may itself contain a ?, which would otherwise be taken
    // for the start of the query. A second # fails isURLPart.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!isURLPart(rest.substr(hash + 1), ":@/?")) return std::nullopt;
        parts.hasFragment = true;
        rest = rest.substr(0, hash);
    }
    // Cut off before the authority is sought, so that a / or @ inside the query is not taken for a
    // part of the address.
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        if (!isURLPart(rest.substr(question + 1), ":@/?")) return std::nullopt;
        parts.hasQuery = true;
        rest = rest.substr(0, question);
    }

    std::string_view path = rest;
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        // Without a slash, `slash` is npos and substr takes the whole rest as the authority; the
        // path is then empty.
        std::string_view authority = rest.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
            if (!isURLPart(authority.substr(0, at), ":")) return std::nullopt;
            parts.hasUserInfo = true;
            authority = authority.substr(at + 1);
        }
        std::string_view port;
        // An IPv6 literal holds colons itself, so the port's colon is looked for after the closing
        // bracket: "[::1]:8443" gives the host "[::1]" and the port "8443".
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos || !isIPLiteral(authority.substr(1, close - 1))) return std::nullopt;
            parts.host = UnicodeText::lowercasedASCII(authority.substr(0, close + 1));
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after.front() != ':') return std::nullopt;
            port = after.empty() ? after : after.substr(1);
        } else {
            const std::size_t portColon = authority.find(':');
            const std::string_view host = authority.substr(0, portColon);
            if (!isURLPart(host, "")) return std::nullopt;
            // Decoding comes before lower-casing, so "%4Cocalhost" becomes "localhost" and meets
            // the comparison in inviteURL(). The check above has to come first, as percentDecoded
            // needs well-formed escapes.
            parts.host = UnicodeText::lowercasedASCII(percentDecoded(host));
            port = portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon + 1);
        }
        // An empty port passes, since all_of holds for no characters; RFC 3986 allows a bare colon
        // after the host.
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        parts.hasHost = true;
    }
    if (!isURLPart(path, ":@/")) return std::nullopt;
    return parts;
}

// --- Decoding ----------------------------------------------------------------------------------------

template <class Int>
std::optional<Int> wholeNumber(const Json& value) {
    constexpr Int lowest = std::numeric_limits<Int>::min();
    constexpr Int highest = std::numeric_limits<Int>::max();
    // Unsigned is tested first because is_number_integer is true for unsigned values too, and one
    // above the int64 range would be misread there as a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(highest)) return static_cast<Int>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= static_cast<std::int64_t>(lowest) && number <= static_cast<std::int64_t>(highest))
            return static_cast<Int>(number);
    } else if (value.is_number_float()) {
        // 9000.0 and 9e3 are whole numbers too.
        const double number = value.get<double>();
        // The upper bound is "below highest + 1" because the largest int64 has no exact double: it
        // rounds up to 2^63, and a <= test would let 2^63 through to an overflowing cast. For a
        // port the bound is 65536.0.
        if (std::isfinite(number) && std::trunc(number) == number && number >= static_cast<double>(lowest) &&
            number < static_cast<double>(highest) + 1.0)
            return static_cast<Int>(number);
    }
    return std::nullopt;
}

// The value of a key that keeps its default when missing or null.
const Json* optionalValue(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// 8080.0 is taken as 8080, while 65536, -1 and a quoted "8080" throw. Ports below 1024 pass here;
// the test against that limit is in problems().
std::uint16_t decodePort(const Json& value, const char* key) {
    const auto number = wholeNumber<std::uint16_t>(value);
    if (!number)
        throw ZORVConfig::DecodingError(key,
                                        std::string(key) + " in config.json must be a whole number from 0 to 65535.");
    return *number;
}

std::string decodeString(const Json& value, const char* key) {
    if (!value.is_string())
        throw ZORVConfig::DecodingError(key, std::string(key) + " in config.json must be a string.");
    return value.get<std::string>();
}

// Stricter than the other keys: a missing key keeps `fallback`, but null, a string, a fraction,
// zero or a negative number throws Invalid. It looks the key up itself because optionalValue would
// treat null as missing.
std::int64_t decodeSizeLimit(const Json& object, const char* key, std::int64_t fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    const auto number = wholeNumber<std::int64_t>(*found);
    if (!number || *number < 1) throw ZORVConfig::Invalid(key);
    return *number;
}

// --- Files -------------------------------------------------------------------------------------------

[[noreturn]] void fail(const std::string& action, const std::filesystem::path& path, int error) {
    throw ZORVConfig::FileError(action, path, std::error_code(error, std::generic_category()));
}

void makeFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, so there is no folder to make.
    if (folder.empty()) return;
    if (const int error = Files::makeFolders(folder, 0700)) fail("create the folder", folder, error);
}

std::string readWhole(const std::filesystem::path& file) {
    std::string bytes;
    if (const int error = Files::readWhole(file, bytes)) fail("read", file, error);
    return bytes;
}

// config.json keeps the system's default file mode.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes) {
    if (const int error = Files::writeAtomically(file, bytes, std::nullopt)) fail("write", file, error);
}

}  // namespace

// --- Errors ------------------------------------------------------------------------------------------

ZORVConfig::Invalid::Invalid(std::string k)
    : key(std::move(k)), text(key + " in config.json must be a positive whole number.") {}

ZORVConfig::EncodingError::EncodingError(std::string k)
    : std::runtime_error(k + " holds text that is not UTF-8, so config.json cannot be written."), key(std::move(k)) {}

// The base class is built before the members, so the message reads p before p is moved into
// `path`.
ZORVConfig::FileError::FileError(const std::string& action, std::filesystem::path p, std::error_code c)
    : std::runtime_error("Could not " + action + " " + p.string() + ": " + c.message() + "."),
      path(std::move(p)),
      code(c) {}

// --- Derived values ----------------------------------------------------------------------------------

std::chrono::duration<double> ZORVConfig::inviteLifetime() const {
    // Hours outside the range still load from config.json, so they are clamped here before use. 24
    // hours, if within the range, give 86400 seconds.
    const auto hours = std::clamp(inviteHours, inviteHoursRange.first, inviteHoursRange.second);
    return std::chrono::duration<double>(static_cast<double>(hours) * 3600.0);
}

// Gives the public address without slashes, spaces and line feeds at its ends, or nullopt when it
// is blank or fails one of the checks.
std::optional<std::string> ZORVConfig::inviteURL() const {
    std::string_view t = publicURL;
    const auto trimmed = [](char c) { return c == '/' || c == ' ' || c == '\n'; };
    while (!t.empty() && trimmed(t.front())) t.remove_prefix(1);
    while (!t.empty() && trimmed(t.back())) t.remove_suffix(1);

    // Checked first although listed last: only printable ASCII reaches the URL parser.
    for (char c : t) {
        // Refuses spaces, controls and non-ASCII bytes. Where char is signed, a byte from 0x80 up
        // is negative and fails the first test; where it is unsigned, it fails the second.
        if (c < '!' || c > '~') return std::nullopt;
        // parseURL accepts ' and $ as sub-delimiters, so they have to be refused here.
        if (c == '\'' || c == '"' || c == '\\' || c == '`' || c == '$') return std::nullopt;
    }
    const auto parts = parseURL(t);
    if (!parts || parts->scheme != "https" || !parts->hasHost || parts->host.empty()) return std::nullopt;
    // The host arrives lower-cased, and an IPv6 literal still has its brackets.
    if (parts->host == "localhost" || parts->host == "127.0.0.1" || parts->host == "::1" || parts->host == "[::1]")
        return std::nullopt;
    if (parts->hasUserInfo || parts->hasQuery || parts->hasFragment) return std::nullopt;
    // The trimmed text is returned, not one rebuilt from the parts, so the host's case, the port
    // and the escapes stay as typed.
    return std::string(t);
}

// Collects complaints in a fixed order and drops repeated texts; an empty list means none of these
// checks failed. It throws nothing of its own and leaves the settings unchanged.
std::vector<std::string> ZORVConfig::problems() const {
    std::vector<std::string> messages;
    const auto add = [&](std::string message) {
        if (std::find(messages.begin(), messages.end(), message) == messages.end())
            messages.push_back(std::move(message));
    };
    // decodePort already holds a loaded port to 65535, so just the lower bound is tested.
    if (port < 1024) add("The API port must be between 1024 and 65535.");
    if (adminAPI && adminPort < 1024) add("The admin port must be between 1024 and 65535.");
    if (adminAPI && adminPort == port) add("The API port and the admin port must differ.");
    // A blank address is no problem. inviteURL() gives nullopt for blank and unusable text alike,
    // so blank has to be ruled out first.
    if (!UnicodeText::trimWhitespaceAndNewlines(publicURL).empty() && !inviteURL())
        add("The public address must be an https address (your tunnel), not localhost.");
    if (inviteHours < inviteHoursRange.first || inviteHours > inviteHoursRange.second)
        add("Invites must stay valid between 1 and 720 hours.");
    if (maxChangedFiles < 1) add("The most changed files must be at least 1.");
    if (maxChangedLines < 1) add("The most changed lines must be at least 1.");
    std::string bad;
    // Kept apart from `bad` because a refused entry can be an empty string; a lone one would leave
    // `bad` empty and its complaint would be lost.
    bool anyBad = false;
    for (const auto& entry : allowedRepositories) {
        if (isValidRepositoryEntry(entry)) continue;
        if (anyBad) bad += ", ";
        bad += entry;
        anyBad = true;
    }
    if (anyBad) add("Not an owner or owner/repo: " + bad + ".");
    if (!ghPath.empty() && ghPath.front() != '/') add("The gh path must be a full path, starting with /.");
    return messages;
}

// The admin port counts only while the admin API is on; switching that API on or off is a
// difference in itself. Other fields, such as the invite hours, do not ask for a relaunch.
bool ZORVConfig::needsRelaunch(const ZORVConfig& launched) const {
    return port != launched.port || adminAPI != launched.adminAPI || (adminAPI && adminPort != launched.adminPort) ||
           ghPath != launched.ghPath;
}

// --- Repository lists --------------------------------------------------------------------------------

bool ZORVConfig::isValidRepositoryEntry(std::string_view entry) {
    // Splits at the first slash and looks for another in the rest, so "a/b/c" leaves "b/c" and is
    // refused. Without a slash the entry is judged as an owner alone.
    const std::size_t slash = entry.find('/');
    if (slash == std::string_view::npos) return PullRequestLink::isValidOwner(entry);
    const std::string_view repo = entry.substr(slash + 1);
    return repo.find('/') == std::string_view::npos && PullRequestLink::isValidOwner(entry.substr(0, slash)) &&
           PullRequestLink::isValidRepo(repo);
}

// Keeps the order and the first spelling typed: "Foo/Bar, foo/bar baz" gives "Foo/Bar" and "baz".
// Entries are not validated here; problems() does that.
std::vector<std::string> ZORVConfig::repositoryList(std::string_view text) {
    std::vector<std::string> parts;
    std::vector<std::u32string> seen;  // lower-cased, beside `parts`
    const auto take = [&](std::string_view part) {
        // Neighbouring separators, such as a comma and a space, leave an empty piece between them.
        if (part.empty()) return;
        std::u32string lowered = lowercasedUnicode(part);
        if (std::find(seen.begin(), seen.end(), lowered) != seen.end()) return;
        seen.push_back(std::move(lowered));
        parts.emplace_back(part);
    };
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t here = at;
        const auto c = UnicodeText::decode(text, at);
        if (c && (*c == ',' || UnicodeText::isWhitespaceOrNewline(*c))) {
            take(text.substr(start, here - start));
            // decode has moved `at` past the separator, which may be several bytes long, as U+3000
            // is.
            start = at;
        }
    }
    // The last piece has no separator behind it, so the loop has not taken it.
    take(text.substr(start));
    return parts;
}

// --- JSON --------------------------------------------------------------------------------------------

Json ZORVConfig::toJson() const {
    // Stops text that is not UTF-8 before it enters the JSON value, while the key to name in the
    // error is still known.
    const auto checked = [](const std::string& text, const char* key) -> const std::string& {
        if (!UnicodeText::isValidUTF8(text)) throw EncodingError(key);
        return text;
    };
    Json repositories = Json::array();
    for (const auto& entry : allowedRepositories) repositories.push_back(checked(entry, "allowed_repositories"));
    return Json{
        {"port", port},
        {"admin_port", adminPort},
        {"admin_api", adminAPI},
        {"public_url", checked(publicURL, "public_url")},
        {"allowed_repositories", std::move(repositories)},
        {"invite_hours", inviteHours},
        {"gh_path", checked(ghPath, "gh_path")},
        {"max_changed_files", maxChangedFiles},
        {"max_changed_lines", maxChangedLines},
    };
}

std::string ZORVConfig::encode() const { return JsonText::pretty(toJson()); }

ZORVConfig ZORVConfig::fromJson(const Json& object) {
    // The empty key marks a fault of the whole file rather than of one setting.
    if (!object.is_object()) throw DecodingError("", "config.json must hold one JSON object.");
    // Starts from the defaults, so a missing key needs no handling of its own. A throw further
    // down abandons the object, and no half-filled config is returned.
    ZORVConfig config;
    if (const Json* value = optionalValue(object, "port")) config.port = decodePort(*value, "port");
    if (const Json* value = optionalValue(object, "admin_port")) config.adminPort = decodePort(*value, "admin_port");
    if (const Json* value = optionalValue(object, "admin_api")) {
        if (!value->is_boolean()) throw DecodingError("admin_api", "admin_api in config.json must be true or false.");
        config.adminAPI = value->get<bool>();
    }
    if (const Json* value = optionalValue(object, "public_url")) config.publicURL = decodeString(*value, "public_url");
    if (const Json* value = optionalValue(object, "allowed_repositories")) {
        // The elements are checked before the conversion, so a list such as ["a", 1] throws a
        // DecodingError with its key rather than the JSON library's own exception. An empty list
        // passes.
        const bool strings =
            value->is_array() && std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_string(); });
        if (!strings)
            throw DecodingError("allowed_repositories",
                                "allowed_repositories in config.json must be a list of strings.");
        config.allowedRepositories = value->get<std::vector<std::string>>();
    }
    if (const Json* value = optionalValue(object, "invite_hours")) {
        // Zero and negative hours are accepted here; problems() reports hours outside the range
        // and inviteLifetime() clamps them.
        const auto hours = wholeNumber<std::int64_t>(*value);
        if (!hours) throw DecodingError("invite_hours", "invite_hours in config.json must be a whole number.");
        config.inviteHours = *hours;
    }
    if (const Json* value = optionalValue(object, "gh_path")) config.ghPath = decodeString(*value, "gh_path");
    config.maxChangedFiles = decodeSizeLimit(object, "max_changed_files", config.maxChangedFiles);
    config.maxChangedLines = decodeSizeLimit(object, "max_changed_lines", config.maxChangedLines);
    return config;
}

ZORVConfig ZORVConfig::decode(std::string_view text) {
    const auto parsed = JsonText::parse(text);
    if (!parsed) throw DecodingError("", "config.json is not valid JSON.");
    return fromJson(*parsed);
}

// --- Files -------------------------------------------------------------------------------------------

ZORVConfig ZORVConfig::load(const std::filesystem::path& file) {
    // lstat, so that even a link to nowhere counts as something there: it is reported, never replaced.
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0) {
        // Defaults are written only when nothing is there. Another failure, such as a folder that
        // may not be searched, is reported, so settings that may exist are not replaced.
        if (errno != ENOENT) fail("read", file, errno);
        const ZORVConfig defaults;
        // A missing folder gives ENOENT too, and save makes it. If saving fails, the exception
        // reaches the caller and no defaults are returned.
        defaults.save(file);
        return defaults;
    }
    return decode(readWhole(file));
}

void ZORVConfig::save(const std::filesystem::path& file) const {
    makeFolder(file.parent_path());
    // Encoding finishes before the file is touched, so an EncodingError leaves the old config.json
    // as it was.
    const std::string bytes = encode();
    writeAtomically(file, bytes);
}

}  // namespace zorv
