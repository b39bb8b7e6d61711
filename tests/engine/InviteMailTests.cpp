/*
 * Checks the invitation text, the way its expiry date reads in several locales and zones, and the
 * mailto link that carries it. The expiry parts to look for are worked out by fieldsOf through
 * ICU's calendar and number functions, then searched for in what formatExpiry returns, and
 * separatorFault judges the punctuation around them. Where formatExpiry is called without a
 * reader, ScopedVariable puts locale and zone into the environment, which the whole process
 * shares, and puts the old values back afterwards.
 */
#include "InviteMail.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <unicode/ucal.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

using namespace zorv;
using namespace std::chrono;

namespace {
// Fixed, so that body and mailto, given the same expiry and reader, yield texts that can be
// compared exactly.
const sys_seconds expiry = sys_days{2025y / March / 8} + 9h + 30min;
const InviteMail::Reader english{"en_US", "UTC"};

// Counts matches that do not overlap, since the search resumes behind the whole match: "aa" is
// found once in "aaa". The part must not be empty, or the search would never advance.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}
}  // namespace

TEST(InviteMail, BodyNamesSecretTwiceBaseTwiceLoginOnce) {
    const std::string body = InviteMail::body("zorv_inv_SECRET", "octocat", "https://zorv.example", expiry, english);
    EXPECT_EQ(count(body, "zorv_inv_SECRET"), 2u);
    EXPECT_EQ(count(body, "https://zorv.example"), 2u);
    EXPECT_EQ(count(body, "octocat"), 1u);
    // The secret stands alone between blank lines here and once more in the JSON of the command
    // below; these are the two occurrences counted above.
    EXPECT_NE(body.find("\n\nzorv_inv_SECRET\n\n"), std::string::npos);
    // A backslash before the newline continues a shell command, so the three lines run as one, and
    // the single quotes keep the JSON's double quotes intact.
    EXPECT_NE(body.find("curl -sS https://zorv.example/v1/redeem \\\n  -H 'Content-Type: application/json' \\\n"
                        "  -d '{\"invite_secret\":\"zorv_inv_SECRET\"}'"),
              std::string::npos);
    EXPECT_TRUE(body.ends_with("-d '{\"url\":\"https://github.com/OWNER/REPO/pull/123\"}'"));
    EXPECT_TRUE(body.starts_with("You are invited to ZORV, which checks a GitHub pull request you opened"));
}

namespace {

// Sets an environment variable (or clears it, for nullopt) for the life of the object.
class ScopedVariable {
public:
    // The name is kept as a pointer, so it must outlive the object, as a string literal does. The
    // old value is copied before set() runs, because setenv may invalidate what getenv returned.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // Nested objects for one variable unwind in reverse order, so each restores the value that the
    // one around it had set.
    ~ScopedVariable() { set(old_); }
    // A copy would restore the variable a second time, at the end of its own life.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Clearing differs from setting an empty value: getenv then returns null rather than "".
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// What a reader in that locale and zone must find in the text, worked out through ICU's calendar and
// number formats rather than its date format: the day of the month and the year in the locale's own
// calendar (Islamic in Saudi Arabia, Buddhist in Thailand), and numbers in its own digits.
struct Fields {
    // For 20:13:47 in en_US the last three are "8:13", "20:13" and "47".
    std::string day, year, minuteAfterHour12, minuteAfterHour24, seconds;
};

// Pads with the locale's own zero up to minimumDigits, so 5 with a minimum of 2 gives "05" in
// en_US.
std::string number(const char* locale, std::int64_t value, int minimumDigits = 1) {
    // ICU calls return early once status holds a failure, so a single check at the end covers the
    // chain.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status), &unum_close);
    // With grouping on, the year would come out as "2,026" in en_US and not be found in a date.
    unum_setAttribute(format.get(), UNUM_GROUPING_USED, 0);
    unum_setAttribute(format.get(), UNUM_MIN_INTEGER_DIGITS, minimumDigits);
    UChar text[32];
    const std::int32_t length = unum_formatInt64(format.get(), value, text, 32, nullptr, &status);
    // A UTF-16 unit needs at most three bytes in UTF-8, so 32 units take at most 96 of these 128.
    char utf8[128];
    std::int32_t bytes = 0;
    u_strToUTF8(utf8, sizeof utf8, &bytes, text, length, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return std::string(utf8, static_cast<std::size_t>(bytes));
}

Fields fieldsOf(sys_seconds when, const char* locale, const std::string& zone) {
    // Widens byte by byte, which is right for ASCII zone names only.
    const std::u16string zoneID(zone.begin(), zone.end());
    UErrorCode status = U_ZERO_ERROR;
    // UCAL_DEFAULT leaves the choice of calendar to the locale.
    const std::unique_ptr<UCalendar, decltype(&ucal_close)> calendar(
        ucal_open(zoneID.data(), static_cast<std::int32_t>(zoneID.size()), locale, UCAL_DEFAULT, &status), &ucal_close);
    // ICU counts milliseconds since the epoch, sys_seconds whole seconds.
    ucal_setMillis(calendar.get(), static_cast<UDate>(when.time_since_epoch().count()) * 1000.0, &status);
    const auto field = [&](UCalendarDateFields f) { return ucal_get(calendar.get(), f, &status); };
    const int hour = field(UCAL_HOUR_OF_DAY);
    const std::string minute = ":" + number(locale, field(UCAL_MINUTE), 2);
    // Noon and midnight read as 12 on a twelve-hour clock, hence the special case for a remainder
    // of 0; hour 20 gives 8. Hours are not padded, so that "5:13" is found in "05:13" as well.
    Fields fields{number(locale, field(UCAL_DATE)), number(locale, field(UCAL_YEAR)),
                  number(locale, hour % 12 == 0 ? 12 : hour % 12) + minute, number(locale, hour) + minute,
                  number(locale, field(UCAL_SECOND), 2)};
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return fields;
}

// Separators are everything but letters, digits, marks and invisible format characters. A text reads
// cleanly when it neither starts nor ends with one and no two follow each other, except a punctuation
// mark followed by one space (", ", ". ", "، ").
std::string separatorFault(const std::string& text) {
    // Gives "" for a clean text, otherwise the first fault found, which the failing expectation
    // then prints.
    const QString s = QString::fromStdString(text);
    const auto isSeparator = [](QChar c) {
        return !c.isLetterOrNumber() && !c.isMark() && c.category() != QChar::Other_Format;
    };
    if (s.isEmpty()) return "empty";
    if (isSeparator(s.front())) return "starts with a separator";
    if (isSeparator(s.back())) return "ends with a separator";
    // In "2026, 05" the comma and space pass because a digit follows. With two spaces after the
    // comma, the first space is reported, as another separator comes next.
    for (qsizetype i = 1; i < s.size(); ++i)
        if (isSeparator(s[i - 1]) && isSeparator(s[i]) &&
            !(s[i - 1].isPunct() && s[i].isSpace() && (i + 1 == s.size() || !isSeparator(s[i + 1]))))
            return "two separators in a row at " + std::to_string(i);
    return "";
}

}  // namespace

TEST(InviteMail, ExpiryReadsAsMediumDateAndShortTimeForEachReader) {
    // 20:13:47 UTC on 19 December 2026: already the 20th in Tokyo, still the 19th in Los Angeles.
    const sys_seconds when = sys_days{2026y / December / 19} + 20h + 13min + 47s;
    struct Locale {
        const char* environment;  // as LANG or LC_TIME hold it
        const char* icu;
    };
    // ICU does not use the environment's spelling, so each locale is given in both forms; "C"
    // corresponds to en_US_POSIX.
    const Locale locales[] = {{"en_US.UTF-8", "en_US"}, {"de_DE.UTF-8", "de_DE"}, {"hu_HU.UTF-8", "hu_HU"},
                              {"ar_SA.UTF-8", "ar_SA"}, {"th_TH.UTF-8", "th_TH"}, {"C", "en_US_POSIX"}};
    const std::string zones[] = {"Asia/Tokyo", "America/Los_Angeles"};
    for (const Locale& locale : locales) {
        for (const std::string& zone : zones) {
            const std::string& other = zone == zones[0] ? zones[1] : zones[0];
            const std::string text = InviteMail::formatExpiry(when, {locale.environment, zone});
            SCOPED_TRACE(std::string(locale.environment) + " in " + zone + ": " + text);
            const Fields here = fieldsOf(when, locale.icu, zone);
            // In en_US, Tokyo reads 5:13 and Los Angeles 12:13. Neither contains the other, so a
            // match for the wrong zone cannot come about by accident.
            const Fields there = fieldsOf(when, locale.icu, other);
            EXPECT_NE(text.find(here.day), std::string::npos);
            EXPECT_NE(text.find(here.year), std::string::npos);
            // Whether a reader sees a twelve-hour or a 24-hour clock is the locale's choice, so
            // either will do.
            EXPECT_TRUE(text.find(here.minuteAfterHour12) != std::string::npos ||
                        text.find(here.minuteAfterHour24) != std::string::npos);
            // The other zone's hour is not what the reader is told.
            EXPECT_EQ(text.find(there.minuteAfterHour12), std::string::npos);
            EXPECT_EQ(text.find(there.minuteAfterHour24), std::string::npos);
            EXPECT_EQ(text.find(here.seconds), std::string::npos) << "shows seconds";
            EXPECT_EQ(separatorFault(text), "");
        }
    }

    // Where a locale's medium date and short time are settled, the whole text.
    EXPECT_EQ(InviteMail::formatExpiry(when, {"de_DE.UTF-8", "Asia/Tokyo"}), "20.12.2026, 05:13");
    EXPECT_EQ(InviteMail::formatExpiry(when, {"hu_HU.UTF-8", "Europe/Budapest"}), "2026. dec. 19. 21:13");
    // Bangkok is seven hours ahead of UTC, hence 03:13 on the 20th, and the Buddhist year is 2026
    // + 543 = 2569.
    EXPECT_EQ(InviteMail::formatExpiry(when, {"th_TH.UTF-8", "Asia/Bangkok"}), "20 \u0E18.\u0E04. 2569 03:13");
}

TEST(InviteMail, ExpiryFollowsTheUsersLocaleAndTimeZone) {
    const sys_seconds when = sys_days{2026y / December / 19} + 20h + 13min + 47s;
    // Holds for every block below, except where a nested variable overrides it.
    const ScopedVariable zone("TZ", "Asia/Tokyo");
    {
        // LC_ALL outranks LC_TIME: the date reads as German although LC_TIME asks for Hungarian.
        const ScopedVariable all("LC_ALL", "de_DE.UTF-8");
        const ScopedVariable time("LC_TIME", "hu_HU.UTF-8");
        EXPECT_EQ(InviteMail::formatExpiry(when), "20.12.2026, 05:13");
    }
    {
        // LC_TIME says how dates read, whatever LANG says.
        const ScopedVariable all("LC_ALL", std::nullopt);
        const ScopedVariable time("LC_TIME", "hu_HU.UTF-8");
        const ScopedVariable lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(InviteMail::formatExpiry(when), "2026. dec. 20. 5:13");
        const ScopedVariable budapest("TZ", "Europe/Budapest");
        EXPECT_EQ(InviteMail::formatExpiry(when), "2026. dec. 19. 21:13");
    }
    {
        // With both LC variables cleared, LANG decides, and neither its encoding nor its "@euro"
        // modifier changes the result.
        const ScopedVariable all("LC_ALL", std::nullopt);
        const ScopedVariable time("LC_TIME", std::nullopt);
        const ScopedVariable lang("LANG", "de_DE.UTF-8@euro");
        EXPECT_EQ(InviteMail::formatExpiry(when), "20.12.2026, 05:13");
    }
    {
        const ScopedVariable all("LC_ALL", "C");
        const std::string text = InviteMail::formatExpiry(when);
        // CLDR versions differ in the space before AM.
        EXPECT_TRUE(text.starts_with("Dec 20, 2026, 5:13") && text.ends_with("AM")) << text;
    }
}

TEST(InviteMail, MailtoDecodesToSubjectAndBodyExactly) {
    // The secret holds characters that have a meaning in a query, so a missing escape would cut or
    // alter the decoded body. Note the argument order: body takes the secret before the login,
    // mailto the login before the secret.
    const std::string body = InviteMail::body("s&e=c+r%t", "octo", "https://z.example", expiry, english);
    const auto url = InviteMail::mailto("a.b+c@example.com", "octo", "s&e=c+r%t", "https://z.example", expiry, english);
    ASSERT_TRUE(url.has_value());
    // In a mailto link a plus is a literal plus, so spaces must be written as %20.
    EXPECT_TRUE(url->starts_with("mailto:a.b%2Bc@example.com?subject=Your%20ZORV%20invite&body="));
    // StrictMode rejects characters that should have been escaped, where the tolerant mode would
    // repair them and hide the mistake.
    const QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.scheme(), "mailto");
    EXPECT_EQ(parsed.path(QUrl::FullyDecoded).toStdString(), "a.b+c@example.com");
    const QUrlQuery query(parsed);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), "Your ZORV invite");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(), body);
    // The body contains all of these, so finding one in the link means that it was not escaped.
    // The code is printed as a number because a newline would not show.
    for (char c : std::string("\n\"{}\\ '")) EXPECT_EQ(url->find(c), std::string::npos) << int(c);
}
