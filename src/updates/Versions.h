#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QVariantMap>

#include "Json.h"

namespace zorv {

// The release the update feed publishes: its version.json.
struct ReleaseVersion {
    // Any malformed version.json; the text reaches the owner as the failure's detail.
    struct DecodingError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    std::int64_t build = 0;
    std::optional<std::string> commit;
    std::optional<std::string> date;  // as the feed writes it, never interpreted

    // Throws DecodingError.
    static ReleaseVersion decode(std::string_view json);
    static ReleaseVersion fromJson(const Json& object);
    Json toJson() const;
    std::string encode() const;

    // "Build 42 · 1a2b3c4"
    std::string label() const;

    bool operator==(const ReleaseVersion&) const = default;
};

// The running build as the bundle's Info.plist describes it.
struct InstalledVersion {
    std::optional<std::int64_t> build;
    std::optional<std::string> commit;
    std::optional<std::string> feed;  // the update feed's base address, validated by UpdateFeed

    InstalledVersion() = default;
    // Keys CFBundleVersion, ZORVCommit and ZORVUpdateFeedURL; values of the wrong type count as absent.
    explicit InstalledVersion(const std::optional<QVariantMap>& infoDictionary);

    // The bundle this process runs from, read once.
    static const InstalledVersion& current();

    // "Development build", or "Build 42 · 1a2b3c4"
    std::string label() const;

    bool operator==(const InstalledVersion&) const = default;
};

// What the owner sees when a check or an install fails.
struct UpdateFailure {
    std::string summary;                // a phrase without a full stop
    std::optional<std::string> detail;  // the failing step's own words

    // Picks the summary by the words the failing step used; `fallback` when none match.
    static UpdateFailure from(std::string_view text, std::string_view fallback);

    bool operator==(const UpdateFailure&) const = default;
};

}  // namespace zorv
