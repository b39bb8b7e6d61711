#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Json.h"
#include "SizeLimits.h"

namespace zorv {

// The owner's settings as config.json holds them.
struct ZORVConfig {
    // A size limit in config.json that is not a whole number of at least 1.
    struct Invalid : std::exception {
        std::string key;

        explicit Invalid(std::string key);
        // "<key> in config.json must be a positive whole number."
        const std::string& description() const noexcept { return text; }
        const char* what() const noexcept override { return text.c_str(); }

        friend bool operator==(const Invalid& a, const Invalid& b) noexcept { return a.key == b.key; }

    private:
        std::string text;
    };

    // config.json is not a JSON object, or one of its keys holds a value of the wrong type or range.
    // `key` is empty when the fault is in the document as a whole.
    struct DecodingError : std::runtime_error {
        std::string key;
        DecodingError(std::string key, const std::string& message) : std::runtime_error(message), key(std::move(key)) {}
    };

    // A text field holds bytes that are not UTF-8, so the record has no JSON form.
    struct EncodingError : std::runtime_error {
        std::string key;
        explicit EncodingError(std::string key);
    };

    // Reading or writing config.json (or making its folder) failed in the file system.
    struct FileError : std::runtime_error {
        std::filesystem::path path;
        std::error_code code;
        FileError(const std::string& action, std::filesystem::path path, std::error_code code);
    };

    static constexpr std::uint16_t defaultPort = 8787;
    static constexpr std::uint16_t defaultAdminPort = 8788;
    static constexpr std::int64_t defaultInviteHours = 48;
    static constexpr std::pair<std::int64_t, std::int64_t> inviteHoursRange{1, 720};

    std::uint16_t port = defaultPort;
    std::uint16_t adminPort = defaultAdminPort;
    bool adminAPI = true;
    std::string publicURL;
    std::vector<std::string> allowedRepositories;
    std::int64_t inviteHours = defaultInviteHours;
    std::string ghPath;
    std::int64_t maxChangedFiles = SizeLimits::defaultMaxChangedFiles;
    std::int64_t maxChangedLines = SizeLimits::defaultMaxChangedLines;

    bool operator==(const ZORVConfig&) const = default;

    SizeLimits sizeLimits() const { return {maxChangedFiles, maxChangedLines}; }
    // The invite hours clamped to the valid range, in seconds.
    std::chrono::duration<double> inviteLifetime() const;
    // The public address as invites may carry it, without trailing slashes; nullopt when it is not a
    // usable https address of a host other than this computer.
    std::optional<std::string> inviteURL() const;
    // What is wrong with these settings, in the order the settings form lists it.
    std::vector<std::string> problems() const;
    // Whether this configuration differs from the launched one in a setting read only at launch.
    bool needsRelaunch(const ZORVConfig& launched) const;

    // An owner, or an owner and a repository name joined by "/", checked as it stands.
    static bool isValidRepositoryEntry(std::string_view entry);
    // Entries separated by commas and white space, empty ones dropped, later spellings of an earlier
    // entry (ignoring letter case) dropped. Nothing is validated.
    static std::vector<std::string> repositoryList(std::string_view text);

    // The JSON object of all nine keys; throws EncodingError.
    Json toJson() const;
    // config.json's text: pretty-printed, keys sorted, "/" escaped; throws EncodingError.
    std::string encode() const;
    // Starts from the defaults and takes each known key; throws DecodingError or Invalid.
    static ZORVConfig fromJson(const Json& object);
    // Parses config.json's text and decodes it; throws DecodingError or Invalid.
    static ZORVConfig decode(std::string_view text);

    // Reads config.json, or writes the defaults there when nothing is at the path. Anything that is at
    // the path and cannot be read or decoded is reported (FileError, DecodingError, Invalid) and left
    // as it is.
    static ZORVConfig load(const std::filesystem::path& file);
    // Makes the folder (mode 0700, with missing parents), then replaces the file atomically; the file
    // gets the default file mode. Throws FileError or EncodingError.
    void save(const std::filesystem::path& file) const;
};

}  // namespace zorv
