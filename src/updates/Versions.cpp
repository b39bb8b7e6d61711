/*
 * Turns the feed's version.json and the bundle's Info.plist entries into the builds, commits and
 * labels that the updater compares and shows, and condenses error texts into short summaries. The
 * two sources are read with different strictness: a malformed feed field throws DecodingError,
 * while an unusable bundle entry is left absent. Both kinds of label come from buildLabel.
 * Failures are recognised by their wording alone, so the table in UpdateFailure::from has to stay
 * in step with the messages thrown elsewhere, such as those of the update feed.
 */
#include "Versions.h"

#include <array>
#include <charconv>

#include <QString>

#include "Bundle.h"

namespace zorv {

namespace {

constexpr std::string_view middleDot = " \xC2\xB7 ";

// The first `count` characters of UTF-8 text (code points, not bytes).
std::string prefixCharacters(const std::string& text, std::size_t count) {
    // Each round steps over one lead byte and then its continuation bytes (10xxxxxx), so the cut
    // never splits a character. With "aé9" and a count of 2, `at` goes from 1 to 3 and three bytes
    // are kept. Shorter text comes back whole.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

// Build 120 with commit "0123456789" gives "Build 120 · 0123456". An empty commit is tested for
// because the feed decoder lets one through.
std::string buildLabel(std::int64_t build, const std::optional<std::string>& commit) {
    std::string label = "Build " + std::to_string(build);
    if (commit && !commit->empty()) label += std::string(middleDot) + prefixCharacters(*commit, 7);
    return label;
}

// A missing key and an explicit null both mean absent; a value of another type refuses the whole
// document.
std::optional<std::string> optionalString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        throw ReleaseVersion::DecodingError(std::string("version.json's \"") + key + "\" is not a string");
    return it->get<std::string>();
}

// Only a string entry counts. A CFBundleVersion written as an integer element arrives as qint64
// and is treated as absent.
std::optional<std::string> textValue(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString().toStdString();
}

std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has no first character to keep, and substr would throw if given npos as its
    // start.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    // For "\t a b " first is 2 and last is 4, so three characters remain: "a b".
    return text.substr(first, last - first + 1);
}

// A feed entry of nothing but blanks thus counts as no feed, and automatic checks stay off.
std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = trimSpacesAndTabs(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// An optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> wholeDecimal(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        // from_chars accepts no plus sign, so the sign is taken off here and only a minus is put
        // back.
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Refuses "12a" and also "+-5", which would otherwise reach from_chars as a valid "-5".
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign attached so that the most negative value fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Overflow ends here: 9223372036854775808 is one too large and gives nullopt, not a clamped
    // value.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

}  // namespace

ReleaseVersion ReleaseVersion::decode(std::string_view json) {
    const auto value = JsonText::parse(json);
    if (!value) throw DecodingError("version.json is not valid JSON");
    return fromJson(*value);
}

ReleaseVersion ReleaseVersion::fromJson(const Json& object) {
    // Tested first so that an array or a bare number gets its own message and not the one about a
    // missing build.
    if (!object.is_object()) throw DecodingError("version.json is not a JSON object");
    const auto build = object.find("build");
    if (build == object.end() || build->is_null()) throw DecodingError("version.json has no \"build\"");
    // The parser keeps non-negative integers as unsigned, so one above INT64_MAX would wrap to a
    // negative build if it were converted unchecked. A fraction, even 12.0, is refused as well.
    if (!build->is_number_integer() ||
        (build->is_number_unsigned() && build->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        throw DecodingError("version.json's \"build\" is not a whole number");
    ReleaseVersion release;
    release.build = build->get<std::int64_t>();
    release.commit = optionalString(object, "commit");
    release.date = optionalString(object, "date");
    return release;
}

Json ReleaseVersion::toJson() const {
    Json object = {{"build", build}};
    // Absent fields are left out and not written as null; fromJson reads both alike.
    if (commit) object["commit"] = *commit;
    if (date) object["date"] = *date;
    return object;
}

std::string ReleaseVersion::encode() const { return JsonText::compact(toJson()); }

std::string ReleaseVersion::label() const { return buildLabel(build, commit); }

InstalledVersion::InstalledVersion(const std::optional<QVariantMap>& infoDictionary) {
    if (!infoDictionary) return;
    // Text such as "1.2.3" is no whole decimal and leaves the build absent, which label() shows as
    // a development build.
    if (const auto text = textValue(*infoDictionary, "CFBundleVersion")) build = wholeDecimal(*text);
    commit = trimmedOrAbsent(textValue(*infoDictionary, "ZORVCommit"));
    feed = trimmedOrAbsent(textValue(*infoDictionary, "ZORVUpdateFeedURL"));
}

const InstalledVersion& InstalledVersion::current() {
    // Read once, at the first call; later changes to the bundle on disk are not seen.
    static const InstalledVersion version(Bundle::main().infoDictionary());
    return version;
}

std::string InstalledVersion::label() const {
    // Without a build the commit is not shown, even when there is one.
    if (!build) return "Development build";
    return buildLabel(*build, commit);
}

UpdateFailure UpdateFailure::from(std::string_view text, std::string_view fallback) {
    struct Row {
        std::array<const char*, 3> pieces;
        const char* summary;
    };
    // The pieces must be lower case, as they are looked up in lowered text. Order counts too,
    // because the first row that hits decides the summary.
    static const Row rows[] = {
        {{"returned 404", "returned 403", nullptr}, "No release published right now"},
        {{"checksum mismatch", nullptr, nullptr}, "The download failed its checksum"},
        {{"signature check failed", nullptr, nullptr}, "The download isn't a signed ZORV release"},
        {{"signed ad-hoc", "is not signed", nullptr}, "This build can't verify updates"},
        {{"is not newer than the installed build", nullptr, nullptr}, "The download isn't newer than this build"},
        {{"could not connect", "offline", "timed out"}, "Couldn't reach the update server"},
    };

    const QString trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    // Lowered for matching only; the detail keeps the original case.
    const QString lower = trimmed.toLower();
    std::string summary(fallback);
    for (const Row& row : rows) {
        bool hit = false;
        for (const char* piece : row.pieces)
            if (piece && lower.contains(QLatin1String(piece))) hit = true;
        if (hit) {
            // "the update feed returned 404 for version.json" hits the first row, so the summary
            // says that no release is published and the full text becomes the detail.
            summary = row.summary;
            break;
        }
    }
    UpdateFailure failure{summary, std::nullopt};
    const std::string detail = trimmed.toStdString();
    // The detail is left out when it would only repeat the summary, as when the text equals the
    // fallback.
    if (!detail.empty() && detail != summary) failure.detail = detail;
    return failure;
}

}  // namespace zorv
