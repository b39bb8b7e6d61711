/*
 * Checks the invite mail at three levels: the plain body text, the formatted expiry, and the
 * mailto address that carries the body through percent-encoding. All three tests share one fixed
 * instant and an explicit US English locale, so the expected strings don't follow the machine's
 * language. The address test builds the body separately from the same arguments and compares it
 * with what the address decodes to.
 */
#include "InviteMail.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace zorv;
using namespace std::chrono;

namespace {
const sys_seconds expiry = sys_days{2025y / March / 8} + 9h + 30min;
const QLocale english(QLocale::English, QLocale::UnitedStates);

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes behind each match, so overlapping matches count once: "aa" occurs once in
    // "aaa". An empty part would never move the position on.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}
}  // namespace

TEST(InviteMail, BodyNamesSecretTwiceBaseTwiceLoginOnce) {
    const std::string body = InviteMail::body("zorv_inv_SECRET", "octocat", "https://zorv.example", expiry, english);
    EXPECT_EQ(count(body, "zorv_inv_SECRET"), 2u);
    EXPECT_EQ(count(body, "https://zorv.example"), 2u);
    EXPECT_EQ(count(body, "octocat"), 1u);
    EXPECT_NE(body.find("\n\nzorv_inv_SECRET\n\n"), std::string::npos);
    EXPECT_NE(body.find("curl -sS https://zorv.example/v1/redeem \\\n  -H 'Content-Type: application/json' \\\n"
                        "  -d '{\"invite_secret\":\"zorv_inv_SECRET\"}'"),
              std::string::npos);
    EXPECT_TRUE(body.ends_with("-d '{\"url\":\"https://github.com/OWNER/REPO/pull/123\"}'"));
    EXPECT_TRUE(body.starts_with("You are invited to ZORV, which checks a GitHub pull request you opened"));
}

TEST(InviteMail, ExpiryUsesMediumDateAndShortTimeInLocalZone) {
    // The expiry is 9:30 UTC and is shown in local time, so the zone is pinned before formatting.
    qputenv("TZ", "UTC");
    const std::string text = InviteMail::formatExpiry(expiry, english);
    // CLDR versions differ in the space before AM.
    EXPECT_TRUE(text.starts_with("Mar 8, 2025, 9:30") && text.ends_with("AM")) << text;
}

TEST(InviteMail, MailtoDecodesToSubjectAndBodyExactly) {
    // This secret holds the query's own delimiters; a raw & would end the body parameter early.
    const std::string body = InviteMail::body("s&e=c+r%t", "octo", "https://z.example", expiry, english);
    const auto url = InviteMail::mailto("a.b+c@example.com", "octo", "s&e=c+r%t", "https://z.example", expiry, english);
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->starts_with("mailto:a.b%2Bc@example.com?subject=Your%20ZORV%20invite&body="));
    const QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.scheme(), "mailto");
    EXPECT_EQ(parsed.path(QUrl::FullyDecoded).toStdString(), "a.b+c@example.com");
    const QUrlQuery query(parsed);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), "Your ZORV invite");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(), body);
    for (char c : std::string("\n\"{}\\ '")) EXPECT_EQ(url->find(c), std::string::npos) << int(c);
}
