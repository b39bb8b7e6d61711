#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QLocale>

namespace zorv::InviteMail {

std::string subject();

// The expiry in the user's locale and time zone: a medium date and a short time.
std::string formatExpiry(std::chrono::sys_seconds expiresAt, const QLocale& locale = QLocale::system());

std::string body(const std::string& secret, const std::string& githubLogin, const std::string& baseURL,
                 std::chrono::sys_seconds expiresAt, const QLocale& locale = QLocale::system());

// mailto:<address>?subject=…&body=…, every value percent-encoded; nullopt when no URL can be formed.
std::optional<std::string> mailto(const std::string& to, const std::string& githubLogin, const std::string& secret,
                                  const std::string& baseURL, std::chrono::sys_seconds expiresAt,
                                  const QLocale& locale = QLocale::system());

}  // namespace zorv::InviteMail
