/*
 * Pins down how version data is read, written and shown, how raw update error text becomes wording
 * for the user, and which property lists are accepted. Release versions go through JSON in both
 * directions, while installed versions are built from a property map, which the tests fill by hand
 * so that no real bundle is needed. Bad input is handled in two ways: decoding a release throws,
 * whereas an installed version or a property list falls back to empty optionals. The tests share
 * no state and can run in any order.
 */
#include "Versions.h"

#include <gtest/gtest.h>

#include "PropertyList.h"

using namespace zorv;

namespace {

// Builds the map an Info.plist would give. The values stay QVariants so that a test can pass a
// wrong type on purpose; a repeated key would keep its last value.
QVariantMap info(std::initializer_list<std::pair<const char*, QVariant>> entries) {
    QVariantMap map;
    for (const auto& [key, value] : entries) map.insert(QString::fromLatin1(key), value);
    return map;
}

}  // namespace

TEST(ReleaseVersion, DecodesBuildAndOptionalTextsIgnoringOtherKeys) {
    EXPECT_EQ(ReleaseVersion::decode(R"({"build": 42, "commit": "abc", "date": "2025-03-01", "extra": [1]})"),
              (ReleaseVersion{42, "abc", "2025-03-01"}));
    // A null commit counts as absent, unlike a null build, which is refused below. Negative builds
    // are allowed.
    EXPECT_EQ(ReleaseVersion::decode(R"({"build": -3, "commit": null})"), (ReleaseVersion{-3, {}, {}}));
    // The largest 64-bit value must survive exactly. Passing it through a double would round it to
    // 9223372036854775808, one too high.
    EXPECT_EQ(ReleaseVersion::decode(R"({"build": 9223372036854775807})").build, INT64_MAX);
}

TEST(ReleaseVersion, RefusesMissingBuildAndWrongTypes) {
    // Nothing is coerced: "42" in quotes is not a number, 4.5 is not cut to 4, and one past
    // INT64_MAX is an error rather than a wrapped or rounded build.
    for (const char* bad :
         {R"({})", R"({"build": null})", R"({"build": "42"})", R"({"build": 4.5})", R"({"build": 9223372036854775808})",
          R"({"build": 1, "commit": 7})", R"({"build": 1, "date": false})", R"([1])", "not json", ""}) {
        EXPECT_THROW(ReleaseVersion::decode(bad), ReleaseVersion::DecodingError) << bad;
    }
}

TEST(ReleaseVersion, EncodesPresentKeysOnlyAndLabels) {
    EXPECT_EQ((ReleaseVersion{7, {}, {}}).encode(), R"({"build":7})");
    EXPECT_EQ((ReleaseVersion{7, "c", "d"}).encode(), R"({"build":7,"commit":"c","date":"d"})");
    // The label shortens the commit to its first seven characters. \xC2\xB7 is the middle dot in
    // UTF-8, and the space after it ends the hex escape, which would otherwise swallow the digits
    // that follow.
    EXPECT_EQ((ReleaseVersion{7, "0123456789", {}}).label(), "Build 7 \xC2\xB7 0123456");
    // An empty commit drops the separator too, so no dangling dot is left.
    EXPECT_EQ((ReleaseVersion{7, "", {}}).label(), "Build 7");
}

TEST(InstalledVersion, ReadsBuildOnlyFromWholeDecimalText) {
    struct Case {
        QVariant value;
        std::optional<std::int64_t> build;
    };
    // A sign and leading zeros are fine, but the whole text must be digits within the 64-bit
    // range. INT64_MIN is included because its magnitude doesn't fit a positive int64, so parsing
    // the digits first and negating afterwards would overflow.
    const Case cases[] = {
        {QStringLiteral("42"), 42},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("-7"), -7},
        {QStringLiteral("007"), 7},
        {QStringLiteral("9223372036854775807"), INT64_MAX},
        {QStringLiteral("-9223372036854775808"), INT64_MIN},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("1.2"), std::nullopt},
        {QStringLiteral(" 42"), std::nullopt},
        {QStringLiteral("42 "), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("4a"), std::nullopt},
        {QVariant(qint64(42)), std::nullopt},  // an <integer>, not text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstalledVersion(info({{"CFBundleVersion", c.value}})).build, c.build)
            << c.value.toString().toStdString();
    }
}

TEST(InstalledVersion, TrimsCommitAndFeedOfSpacesAndTabs) {
    const InstalledVersion version(info({{"CFBundleVersion", QStringLiteral("42")},
                                         {"ZORVCommit", QStringLiteral("\t0123456789 ")},
                                         {"ZORVUpdateFeedURL", QStringLiteral("  https://example.org/feed\t")}}));
    // Only the ends are trimmed and the full commit is kept; shortening happens in the label
    // alone.
    EXPECT_EQ(version.commit, "0123456789");
    EXPECT_EQ(version.feed, "https://example.org/feed");
    EXPECT_EQ(version.label(), "Build 42 \xC2\xB7 0123456");

    const InstalledVersion blank(
        info({{"ZORVCommit", QStringLiteral("   ")}, {"ZORVUpdateFeedURL", QStringLiteral(" \t ")}}));
    // Text that is blank after trimming becomes an absent value, not an empty string, so the
    // result equals a default-constructed version.
    EXPECT_EQ(blank, InstalledVersion());
    EXPECT_EQ(InstalledVersion(info({{"ZORVCommit", QVariant(true)}})).commit, std::nullopt);
}

TEST(InstalledVersion, LabelsDevelopmentBuilds) {
    EXPECT_EQ(InstalledVersion(std::nullopt), InstalledVersion());
    EXPECT_EQ(InstalledVersion(std::nullopt).label(), "Development build");
    // A map without a usable build is labelled just like a missing map.
    EXPECT_EQ(InstalledVersion(info({{"CFBundleVersion", QStringLiteral("1.2")}})).label(), "Development build");
    EXPECT_EQ(InstalledVersion(info({{"CFBundleVersion", QStringLiteral("42")}, {"ZORVCommit", QStringLiteral("abc")}}))
                  .label(),
              "Build 42 \xC2\xB7 abc");
    // The test binary lies in the build tree, not in an app bundle.
    EXPECT_EQ(InstalledVersion::current(), InstalledVersion());
}

TEST(UpdateFailure, WordsByTheFirstMatchingRow) {
    struct Case {
        const char* text;
        const char* summary;
    };
    // Order matters where a text fits several rows: the last case holds both "timed out" and
    // "checksum mismatch", and the checksum wording wins. Matching ignores case, and a 500 from
    // the feed gets the caller's fallback although 403 and 404 have a row.
    const Case cases[] = {
        {"the update feed returned 403 for ZORV.zip", "No release published right now"},
        {"the update feed returned 404 for version.json", "No release published right now"},
        {"the update feed returned 500 for ZORV.zip", "Fallback"},
        {"checksum mismatch", "The download failed its checksum"},
        {"SIGNATURE CHECK FAILED: other key", "The download isn't a signed ZORV release"},
        {"this ZORV is signed ad-hoc (a local build)", "This build can't verify updates"},
        {"this ZORV is not signed, so it can't check", "This build can't verify updates"},
        {"build 3 is not newer than the installed build 5", "The download isn't newer than this build"},
        {"Could not connect to the server: Connection refused", "Couldn't reach the update server"},
        {"The Internet connection appears to be offline.", "Couldn't reach the update server"},
        {"The request timed out.", "Couldn't reach the update server"},
        {"timed out after a checksum mismatch", "The download failed its checksum"},
    };
    for (const Case& c : cases) {
        const UpdateFailure failure = UpdateFailure::from(c.text, "Fallback");
        EXPECT_EQ(failure.summary, c.summary) << c.text;
        EXPECT_EQ(failure.detail, c.text);
    }
}

TEST(UpdateFailure, TrimsAndDropsEmptyOrRepeatedDetail) {
    EXPECT_EQ(UpdateFailure::from(" \n\t", "Download failed"), (UpdateFailure{"Download failed", std::nullopt}));
    EXPECT_EQ(UpdateFailure::from("", "Download failed"), (UpdateFailure{"Download failed", std::nullopt}));
    // Once trimmed, the detail equals the summary, so it is dropped rather than shown twice.
    EXPECT_EQ(UpdateFailure::from("  Install failed\n", "Install failed"),
              (UpdateFailure{"Install failed", std::nullopt}));
    // The detail keeps its original capitals, even though matching ignores them.
    EXPECT_EQ(UpdateFailure::from("\n Signature Check Failed \n", "x"),
              (UpdateFailure{"The download isn't a signed ZORV release", "Signature Check Failed"}));
}

TEST(PropertyList, ReadsTheTypesOfAnInfoPlist) {
    // The XML declaration must be the very first thing in the document, so the raw string starts
    // on this line with no newline before it.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>org.zorv.ZORV</string>
  <key>Feed</key><string>https://example.org/a?b=1&amp;c=2</string>
  <key>Count</key><integer>12</integer>
  <key>Ratio</key><real>0.5</real>
  <key>On</key><true/>
  <key>Off</key><false/>
  <key>Empty</key><string/>
  <key>List</key><array><string>a</string><integer>1</integer></array>
  <key>Nested</key><dict><key>k</key><string>v</string></dict>
  <key>Blob</key><data>aGk=</data>
</dict>
</plist>
)";
    const auto map = PropertyList::readDictionary(xml);
    // Stops the test here on failure, since the checks below dereference the optional.
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value("CFBundleIdentifier"), QVariant(QStringLiteral("org.zorv.ZORV")));
    EXPECT_EQ(map->value("Feed").toString(), QStringLiteral("https://example.org/a?b=1&c=2"));
    EXPECT_EQ(map->value("Count"), QVariant(qint64(12)));
    EXPECT_EQ(map->value("Ratio"), QVariant(0.5));
    EXPECT_EQ(map->value("On"), QVariant(true));
    EXPECT_EQ(map->value("Off"), QVariant(false));
    // An empty element still yields a string entry; a skipped key would give an invalid QVariant,
    // which is not equal to this one.
    EXPECT_EQ(map->value("Empty"), QVariant(QString()));
    EXPECT_EQ(map->value("List").toList().size(), 2);
    EXPECT_EQ(map->value("Nested").toMap().value("k").toString(), QStringLiteral("v"));
    // Data is decoded from base64, so aGk= arrives as the two bytes "hi".
    EXPECT_EQ(map->value("Blob").toByteArray(), QByteArray("hi"));
}

TEST(PropertyList, RefusesWhatIsNotADictionaryPlist) {
    // One fault spoils the whole result; no partial map comes back. The unclosed plist has a
    // complete dict inside, so the reader must carry on to the end of the document before it
    // accepts anything.
    for (const char* bad :
         {"", "<plist><array/></plist>", "<dict><key>a</key><string>b</string></dict>",
          "<plist><dict><key>a</key></dict></plist>", "<plist><dict><string>b</string></dict></plist>",
          "<plist><dict><key>a</key><integer>x</integer></dict></plist>",
          "<plist><dict><key>a</key><string>b</string></dict>", "<plist><dict/><dict/></plist>",
          "<plist><dict><key>a</key><blob/></dict></plist>"}) {
        EXPECT_FALSE(PropertyList::readDictionary(bad).has_value()) << bad;
    }
    // An empty dictionary is valid and gives an empty map, which callers can tell apart from a
    // refusal.
    EXPECT_TRUE(PropertyList::readDictionary("<plist><dict/></plist>").has_value());
}
