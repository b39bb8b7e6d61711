#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClientInfo.h"
#include "Json.h"

namespace zorv {

// One record of a redemption or a pull-request submission on the public API.
struct AuditEntry {
    std::chrono::sys_seconds time{};
    std::string event;    // "redeem" or "pull_request"
    std::string outcome;  // "redeemed", the decision's action, an audit code, "error", ...
    std::optional<std::string> peer;
    std::optional<std::string> clientIP;
    std::optional<std::string> memberID;
    std::optional<std::string> member;
    std::optional<std::string> repository;  // owner/repo
    std::optional<std::int64_t> number;
    std::optional<std::vector<std::string>> refusals;
    std::optional<std::string> comment;
    std::optional<std::string> author;
    std::optional<bool> trusted;
    std::optional<std::vector<std::string>> bypassed;

    AuditEntry() = default;
    // The remaining fields start absent; the recorder fills them in as it learns them.
    AuditEntry(std::chrono::sys_seconds time, std::string event, std::string outcome, const ClientInfo& client,
               std::optional<std::string> memberID = std::nullopt, std::optional<std::string> member = std::nullopt,
               std::optional<std::string> repository = std::nullopt, std::optional<std::int64_t> number = std::nullopt);

    // The JSON object: snake_case keys, absent fields left out.
    Json json() const;
    // One line without its line feed: sorted keys, "/" not escaped.
    std::string line() const;
    // Reads a line back (time, event and outcome required; null counts as absent).
    static std::optional<AuditEntry> decode(std::string_view line);

    bool operator==(const AuditEntry&) const = default;
};

// Anything that records audit entries. A sink that cannot store an entry drops it; it never fails.
class AuditLog {
public:
    virtual ~AuditLog() = default;
    virtual void record(const AuditEntry& entry) noexcept = 0;
};

// Appends one JSON line per entry to a file (mode 0600, in a folder made with 0700), and moves the
// file to <name>.1 when the next line would take it past maxBytes. The file is made by the first
// record and never held open between records.
class FileAuditLog final : public AuditLog {
public:
    FileAuditLog(std::filesystem::path url, std::int64_t maxBytes);

    const std::filesystem::path& url() const noexcept { return url_; }
    std::int64_t maxBytes() const noexcept { return maxBytes_; }
    // requests.log → requests.log.1
    std::filesystem::path rotatedURL() const;

    void record(const AuditEntry& entry) noexcept override;

private:
    const std::filesystem::path url_;
    const std::int64_t maxBytes_;
    std::mutex lock_;  // every file operation of this sink runs under it
};

// Keeps every entry in memory, in the order recorded.
class MemoryAuditLog final : public AuditLog {
public:
    void record(const AuditEntry& entry) noexcept override;
    std::vector<AuditEntry> entries() const;

private:
    mutable std::mutex lock_;
    std::vector<AuditEntry> entries_;
};

}  // namespace zorv
