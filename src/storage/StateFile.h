#pragma once

// The storage library: the records the system keeps and the files, keychain items and logs that keep them.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "Json.h"

namespace zorv {

// One invitation. Holds the hash of its secret, never the secret.
struct Invite {
    enum class Status { pending, redeemed, expired, revoked };

    std::string id;
    std::string email;
    std::optional<std::string> githubLogin;  // absent only in invites of version 1 files
    std::string secretHash;                  // lower-case hex SHA-256 of the invite secret
    std::chrono::sys_seconds createdAt{};
    std::chrono::sys_seconds expiresAt{};
    std::optional<std::chrono::sys_seconds> redeemedAt;
    std::optional<std::chrono::sys_seconds> revokedAt;
    std::optional<std::string> memberID;
    bool trusted = false;

    // Revoked wins over redeemed, and both over expiry; expired from `expiresAt` on.
    Status status(std::chrono::sys_seconds now) const;

    // "pending", "redeemed", "expired", "revoked"
    static std::string_view text(Status status);

    bool operator==(const Invite&) const = default;
};

// One person who redeemed an invite. Holds the hash of their API token, never the token.
struct Member {
    std::string id;
    std::string email;
    std::string githubLogin;  // empty: the member has to be invited again
    std::string tokenHash;    // lower-case hex SHA-256 of the member's API token
    std::chrono::sys_seconds createdAt{};
    std::optional<std::chrono::sys_seconds> revokedAt;
    bool trusted = false;

    bool isActive() const { return !revokedAt.has_value(); }
    bool needsReinvite() const { return githubLogin.empty(); }

    bool operator==(const Member&) const = default;
};

// Why state.json could not be taken in. The file is left as it is.
struct StateFileError : std::exception {
    enum class Case {
        readFailed,    // the file exists but its bytes could not be read
        notJSON,       // not one whole JSON text
        missingKey,    // a required key is missing
        wrongType,     // a value of another JSON type than its field needs (null for a required key too)
        badTimestamp,  // a date that is not an ISO 8601 date-time with whole seconds and a zone
    };

    Case value;
    std::string key;     // where in the file, such as "invites[2].createdAt"; empty for the whole file
    std::string detail;  // readFailed: the file's location and the system's reason

    StateFileError(Case value, std::string key = {}, std::string detail = {});

    // One sentence for the owner.
    const std::string& message() const noexcept { return text; }
    const char* what() const noexcept override { return message().c_str(); }

    friend bool operator==(const StateFileError& a, const StateFileError& b) noexcept {
        return a.value == b.value && a.key == b.key && a.detail == b.detail;
    }

private:
    std::string text;
};

// The whole of state.json: every invite and member, and the keychain accounts still to delete.
struct StateFile {
    static constexpr std::int64_t currentVersion = 2;
    static constexpr std::string_view temporarySuffix = Files::temporarySuffix;

    std::int64_t version = currentVersion;
    std::vector<Invite> invites;
    std::vector<Member> members;
    // Absent rather than empty after a migration.
    std::optional<std::vector<std::string>> pendingSecretDeletes;

    // Brings a version 1 state up to version 2; returns whether anything changed. Every earlier member
    // loses its login (it must be invited again) and its old keychain account, prefix + member id, is
    // queued for deletion; pending invites without a login are revoked at `now`. Version 2 and later
    // are left alone.
    bool migrate(std::chrono::sys_seconds now, std::string_view githubAccountPrefix);

    // The JSON form: sorted keys, optional fields left out when absent, "trusted" always written.
    Json toJson() const;
    // Strict: a missing required key, a wrong type or a bad date throws StateFileError. Unknown keys are
    // ignored; an optional key that is null reads as absent, a null "trusted" as false.
    static StateFile fromJson(const Json& json);

    // The bytes of state.json: pretty-printed, keys sorted, "/" escaped.
    std::string encode() const;
    static StateFile decode(std::string_view text);

    // The state at `location`, or nothing when nothing at all is there (a symbolic link, even one to a
    // missing file, counts as something). Throws StateFileError when the file cannot be read or decoded.
    static std::optional<StateFile> read(const std::filesystem::path& location);

    // Replaces the file at `location` in one rename, so a reader sees the old or the new state and never
    // a part; a link at `location` is replaced itself, never written through. Missing folders are made
    // with mode 0700, the bytes go to `location` + ".tmp" with mode 0600 and are flushed to disk before
    // the rename. False when any step failed (the service's storage error).
    [[nodiscard]] static bool write(const StateFile& state, const std::filesystem::path& location);

    // The state a service starts from: without a location, or with no file there, the empty state (no
    // file is made). Otherwise the file read and migrated at `now`; a migrated state is written back,
    // and a failure of that write is ignored (the next successful write catches the file up).
    // Throws StateFileError when the file is unreadable.
    static StateFile load(const std::optional<std::filesystem::path>& location, std::chrono::sys_seconds now,
                          std::string_view githubAccountPrefix);

    bool operator==(const StateFile&) const = default;
};

}  // namespace zorv
