/*
 * Writes the invitation mail and packs it into a mailto link. The link's body comes from the text
 * builder, which in turn asks the date formatter for the expiry in the reader's locale and time
 * zone. Where the reader gives neither, the process's environment and the host's zone are used.
 * Dates go through ICU as UTF-16 and return as UTF-8, with a plain UTC form if ICU fails.
 */
#include "InviteMail.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include <QUrl>

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace zorv::InviteMail {

std::string subject() { return "Your ZORV invite"; }

namespace {

// The ICU locale for a POSIX locale name; an empty name is the one LC_TIME takes from the environment.
std::string icuLocale(std::string name) {
    if (name.empty()) {
        // This is the POSIX order of precedence: LC_ALL overrides LC_TIME, which overrides LANG. A
        // variable that is set but empty is passed over.
        for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && *value) {
                name = value;
                break;
            }
        }
    }
    // "de_DE.UTF-8@euro": the character set says nothing about how dates read.
    if (const auto dot = name.find('.'); dot != std::string::npos) {
        const auto at = name.find('@', dot);
        // "de_DE.UTF-8@euro" has its dot at 5 and its '@' at 11, so 6 characters go and
        // "de_DE@euro" remains. This must precede the comparison below, so that "C.UTF-8" is
        // recognised as "C".
        name.erase(dot, at == std::string::npos ? std::string::npos : at - dot);
    }
    // The C and POSIX locales are ICU's en_US_POSIX, as ICU maps them for its own default.
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
    // A result that fills the buffer exactly has no terminator. ICU reports that as a warning,
    // which U_FAILURE does not catch, so it is tested separately.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return name;
    return std::string(canonical, static_cast<std::size_t>(length));
}

// Asked afresh each time, so that a change of the system's zone shows in the next invite.
std::u16string timeZoneID(const std::string& given) {
    // Widening char by char is correct for ASCII only, which covers zone names such as
    // "Europe/Berlin".
    if (!given.empty()) return std::u16string(given.begin(), given.end());
    std::u16string zone(64, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = ucal_getHostTimeZone(zone.data(), static_cast<std::int32_t>(zone.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        zone.resize(static_cast<std::size_t>(length));
        // ICU functions do nothing when they are handed a failed status, so it must be reset
        // before the second call. On overflow, `length` holds the size needed.
        status = U_ZERO_ERROR;
        length = ucal_getHostTimeZone(zone.data(), length, &status);
    }
    if (U_FAILURE(status)) return u"Etc/UTC";
    zone.resize(static_cast<std::size_t>(length));
    return zone;
}

std::string utf8(const std::u16string& text) {
    // Three bytes per UTF-16 unit are always enough: a single unit needs at most 3, and a
    // surrogate pair needs 4 for its two units. Text that can't be converted gives an empty
    // string.
    std::string out(text.size() * 3, '\0');
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Everything but the unreserved characters is encoded, so no mail client can misread a value.
QByteArray encode(const std::string& value, const QByteArray& keep = {}) {
    return QUrl::toPercentEncoding(QString::fromStdString(value), keep);
}

}  // namespace

std::string formatExpiry(std::chrono::sys_seconds expiresAt, const Reader& reader) {
    const std::string locale = icuLocale(reader.locale);
    const std::u16string zone = timeZoneID(reader.timeZone);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, locale.c_str(), zone.data(), static_cast<std::int32_t>(zone.size()), nullptr,
                  0, &status),
        &udat_close);
    // UDate counts milliseconds, so 90 seconds become 90000.0.
    const UDate when = static_cast<UDate>(expiresAt.time_since_epoch().count()) * 1000.0;
    std::u16string text(64, u'\0');
    std::int32_t length = 0;
    if (U_SUCCESS(status)) {
        length = udat_format(format.get(), when, text.data(), static_cast<std::int32_t>(text.size()), nullptr, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(static_cast<std::size_t>(length));
            status = U_ZERO_ERROR;
            length = udat_format(format.get(), when, text.data(), length, nullptr, &status);
        }
    }
    // Without ICU's data the mail still has to say when the secret lapses: in UTC, unambiguous.
    if (U_FAILURE(status)) {
        const std::time_t seconds = expiresAt.time_since_epoch().count();
        std::tm utc{};
        // Starts out empty, so a time that gmtime_r can't convert gives an empty string, not stray
        // bytes.
        char fallback[32] = "";
        if (gmtime_r(&seconds, &utc)) std::strftime(fallback, sizeof fallback, "%Y-%m-%d %H:%M UTC", &utc);
        return fallback;
    }
    text.resize(static_cast<std::size_t>(length));
    return utf8(text);
}

// baseURL is followed directly by "/v1/...", so it is expected without a trailing slash. The
// secret appears twice, once to read and once inside the redeem command. Each backslash before a
// line break continues the shell command, so a pasted block runs as one.
std::string body(const std::string& secret, const std::string& githubLogin, const std::string& baseURL,
                 std::chrono::sys_seconds expiresAt, const Reader& reader) {
    std::string text;
    text +=
        "You are invited to ZORV, which checks a GitHub pull request you opened and approves it if it still "
        "needs a review.\n\nIt is for pull requests opened by the GitHub account ";
    text += githubLogin;
    text +=
        ". The approval comes from the account that runs ZORV, not yours: you never hand over a GitHub "
        "token.\n\nYour invite secret (single use, valid until ";
    text += formatExpiry(expiresAt, reader);
    text += "):\n\n";
    text += secret;
    text += "\n\n1. Redeem it:\n\ncurl -sS ";
    text += baseURL;
    text += "/v1/redeem \\\n  -H 'Content-Type: application/json' \\\n  -d '{\"invite_secret\":\"";
    text += secret;
    text +=
        "\"}'\n\nThe answer holds your api_token. It is shown once: keep it.\n\n2. Send a link to a pull request "
        "you opened, and ZORV approves it if it needs a review:\n\ncurl -sS ";
    text += baseURL;
    text +=
        "/v1/pull-requests \\\n  -H 'Authorization: Bearer YOUR_API_TOKEN' \\\n  -H 'Content-Type: "
        "application/json' \\\n  -d '{\"url\":\"https://";
    text += ZORV_GITHUB_HOST;
    text += "/OWNER/REPO/pull/123\"}'";
    return text;
}

// Returns nothing for an empty recipient or a link that Qt's strict parser refuses. The link
// contains the invite secret, so whatever stores or prints it exposes the secret too.
std::optional<std::string> mailto(const std::string& to, const std::string& githubLogin, const std::string& secret,
                                  const std::string& baseURL, std::chrono::sys_seconds expiresAt,
                                  const Reader& reader) {
    if (to.empty()) return std::nullopt;
    // Only the '@' of the address stays readable. An '&' inside the body becomes %26, so it can't
    // begin another mailto field.
    QByteArray url = "mailto:" + encode(to, "@") + "?subject=" + encode(subject()) +
                     "&body=" + encode(body(secret, githubLogin, baseURL, expiresAt, reader));
    if (!QUrl(QString::fromLatin1(url), QUrl::StrictMode).isValid()) return std::nullopt;
    return url.toStdString();
}

}  // namespace zorv::InviteMail
