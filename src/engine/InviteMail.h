#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zorv::InviteMail {

// Whose reading of a date: a locale as the environment names it ("hu_HU.UTF-8", "de_DE", "C") and a
// time-zone ID ("Europe/Budapest"). An empty field is the user's own: the locale of LC_ALL, LC_TIME or
// LANG (the first that is set), and the system's time zone at the moment of formatting.
struct Reader {
    std::string locale;
    std::string timeZone;
};

std::string subject();

// The expiry as ICU formats it for the reader: the medium date style and the short time style, in the
// locale's own calendar and digits.
std::string formatExpiry(std::chrono::sys_seconds expiresAt, const Reader& reader = {});

std::string body(const std::string& secret, const std::string& githubLogin, const std::string& baseURL,
                 std::chrono::sys_seconds expiresAt, const Reader& reader = {});

// mailto:<address>?subject=…&body=…, every value percent-encoded; nullopt when no URL can be formed.
std::optional<std::string> mailto(const std::string& to, const std::string& githubLogin, const std::string& secret,
                                  const std::string& baseURL, std::chrono::sys_seconds expiresAt,
                                  const Reader& reader = {});

}  // namespace zorv::InviteMail
