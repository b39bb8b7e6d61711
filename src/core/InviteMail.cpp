/*
 * Builds the text of an invite and wraps it in a mailto link. The body runs as one sequence: what
 * the service is for, the secret with its expiry, a curl command that redeems the secret for a
 * token, and a second one that submits a pull request with that token. The link percent-encodes
 * address, subject and body separately, so their contents cannot be taken for URL separators.
 * Nothing is kept between calls.
 */
#include "InviteMail.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace zorv::InviteMail {

std::string subject() { return "Your ZORV invite"; }

namespace {

// Qt offers short and long date formats only. The medium style is the long one without the weekday
// and with abbreviated month names ("Mar 1, 2025" in English).
QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy": four d's match only the weekday name, so the
    // day number stays. The month step then gives "MMM d, yyyy". Trimming covers locales that put
    // the weekday last.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    return format.trimmed();
}

// Everything but the unreserved characters is encoded, so no mail client can misread a value.
QByteArray encode(const std::string& value, const QByteArray& keep = {}) {
    return QUrl::toPercentEncoding(QString::fromStdString(value), keep);
}

}  // namespace

std::string formatExpiry(std::chrono::sys_seconds expiresAt, const QLocale& locale) {
    // The expiry is a UTC instant; converting it before the split keeps date and time in the same
    // zone, also when the local day differs.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(expiresAt.time_since_epoch().count()).toLocalTime();
    const QString date = locale.toString(local.date(), mediumDateFormat(locale));
    const QString time = locale.toString(local.time(), locale.timeFormat(QLocale::ShortFormat));
    return (date + QStringLiteral(", ") + time).toStdString();
}

std::string body(const std::string& secret, const std::string& githubLogin, const std::string& baseURL,
                 std::chrono::sys_seconds expiresAt, const QLocale& locale) {
    std::string text;
    text += "You are invited to ZORV, which checks a GitHub pull request you opened and approves it if it still "
            "needs a review.\n\nIt is for pull requests opened by the GitHub account ";
    text += githubLogin;
    text += ". The approval comes from the account that runs ZORV, not yours: you never hand over a GitHub "
            "token.\n\nYour invite secret (single use, valid until ";
    text += formatExpiry(expiresAt, locale);
    text += "):\n\n";
    text += secret;
    text += "\n\n1. Redeem it:\n\ncurl -sS ";
    text += baseURL;
    text += "/v1/redeem \\\n  -H 'Content-Type: application/json' \\\n  -d '{\"invite_secret\":\"";
    text += secret;
    text += "\"}'\n\nThe answer holds your api_token. It is shown once: keep it.\n\n2. Send a link to a pull request "
            "you opened, and ZORV approves it if it needs a review:\n\ncurl -sS ";
    text += baseURL;
    text += "/v1/pull-requests \\\n  -H 'Authorization: Bearer YOUR_API_TOKEN' \\\n  -H 'Content-Type: "
            "application/json' \\\n  -d '{\"url\":\"https://";
    text += ZORV_GITHUB_HOST;
    text += "/OWNER/REPO/pull/123\"}'";
    return text;
}

std::optional<std::string> mailto(const std::string& to, const std::string& githubLogin, const std::string& secret,
                                  const std::string& baseURL, std::chrono::sys_seconds expiresAt,
                                  const QLocale& locale) {
    if (to.empty()) return std::nullopt;
    // The body takes the secret before the login, the reverse of this function's order, and both
    // are strings, so the compiler would not notice a swap. The "@" stays literal to keep the
    // address readable.
    QByteArray url = "mailto:" + encode(to, "@") + "?subject=" + encode(subject()) +
                     "&body=" + encode(body(secret, githubLogin, baseURL, expiresAt, locale));
    // The encoded link is pure ASCII, so reading it as Latin-1 loses nothing.
    if (!QUrl(QString::fromLatin1(url), QUrl::StrictMode).isValid()) return std::nullopt;
    return url.toStdString();
}

}  // namespace zorv::InviteMail
