/*
 * Turns audit entries into JSON lines and back, and stores entries in a size-limited file or in
 * memory. For the file, an entry passes through json() and line() to become one line of text,
 * which record() appends under the lock after moving a full file aside. decode() takes such a line
 * apart again under the same keys. put() and take() mirror each other for the optional fields:
 * what one leaves out, the other reads as absent. Both sinks catch every exception, because
 * record() is noexcept and one that escaped would end the process.
 */
#include "AuditLog.h"

#include "Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

// In the initialisers a name such as event means the parameter, not the member, so the moves empty
// the by-value arguments. client is a const reference, so its two addresses are copied.
AuditEntry::AuditEntry(std::chrono::sys_seconds time, std::string event, std::string outcome, const ClientInfo& client,
                       std::optional<std::string> memberID, std::optional<std::string> member,
                       std::optional<std::string> repository, std::optional<std::int64_t> number)
    : time(time),
      event(std::move(event)),
      outcome(std::move(outcome)),
      peer(client.peer),
      clientIP(client.claimedIP),
      memberID(std::move(memberID)),
      member(std::move(member)),
      repository(std::move(repository)),
      number(number) {}

namespace {

template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    // The test has to come first, because object[key] inserts the key. An absent field thus leaves
    // no key at all, not a null.
    if (value) object[key] = *value;
}

// Absent and null both read as absent; a value of the wrong type makes the line unreadable.
template <typename T>
bool take(const Json& object, const char* key, std::optional<T>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    // T picks the type check at compile time. The last branch takes every remaining T for a list
    // of strings, so a field of a new type needs its own branch before it.
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) return false;
        out = found->get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) return false;
        out = found->get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (!found->is_number_integer()) return false;
        // The parser keeps non-negative integers as unsigned, and get() converts without a range
        // check: 9223372036854775808 would come out as a negative number. Such a value is refused
        // here.
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) return false;
        out = found->get<std::int64_t>();
    } else {
        if (!found->is_array()) return false;
        // The list is built aside, so ["a", 1] is refused at its second element with out still
        // untouched.
        std::vector<std::string> list;
        for (const auto& element : *found) {
            if (!element.is_string()) return false;
            list.push_back(element.get<std::string>());
        }
        out = std::move(list);
    }
    return true;
}

// take() also succeeds on a missing or null key and then leaves value empty, so the second test is
// what makes the field required.
bool takeRequired(const Json& object, const char* key, std::string& out) {
    std::optional<std::string> value;
    if (!take(object, key, value) || !value) return false;
    out = std::move(*value);
    return true;
}

}  // namespace

// The keys must stay the same as those in decode(), which ignores keys it does not know: a field
// renamed on one side only would silently read back as absent.
Json AuditEntry::json() const {
    Json object = Json::object();
    object["time"] = ISO8601::format(time);
    object["event"] = event;
    object["outcome"] = outcome;
    put(object, "peer", peer);
    put(object, "client_ip", clientIP);
    put(object, "member_id", memberID);
    put(object, "member", member);
    put(object, "repository", repository);
    put(object, "number", number);
    put(object, "refusals", refusals);
    put(object, "comment", comment);
    put(object, "author", author);
    put(object, "trusted", trusted);
    put(object, "bypassed", bypassed);
    return object;
}

// Indent -1 puts the whole object on one line, and a line feed inside a string is written as an
// escape, so no field can split a record in two.
std::string AuditEntry::line() const { return JsonText::write(json(), -1, false); }

std::optional<AuditEntry> AuditEntry::decode(std::string_view line) {
    const std::optional<Json> parsed = JsonText::parse(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& object = *parsed;
    AuditEntry entry;
    std::string time;
    if (!takeRequired(object, "time", time) || !takeRequired(object, "event", entry.event) ||
        !takeRequired(object, "outcome", entry.outcome))
        return std::nullopt;
    // A time with an offset is accepted and kept as UTC: 2025-03-01T10:30:00+01:00 is written
    // again as 2025-03-01T09:30:00Z.
    const auto parsedTime = ISO8601::parse(time);
    if (!parsedTime) return std::nullopt;
    entry.time = *parsedTime;
    if (!take(object, "peer", entry.peer) || !take(object, "client_ip", entry.clientIP) ||
        !take(object, "member_id", entry.memberID) || !take(object, "member", entry.member) ||
        !take(object, "repository", entry.repository) || !take(object, "number", entry.number) ||
        !take(object, "refusals", entry.refusals) || !take(object, "comment", entry.comment) ||
        !take(object, "author", entry.author) || !take(object, "trusted", entry.trusted) ||
        !take(object, "bypassed", entry.bypassed))
        return std::nullopt;
    return entry;
}

namespace {

// Both modes shut out group and others, as the lines can hold client addresses and member names.
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

}  // namespace

FileAuditLog::FileAuditLog(std::filesystem::path url, std::int64_t maxBytes)
    : url_(std::move(url)), maxBytes_(maxBytes) {}

std::filesystem::path FileAuditLog::rotatedURL() const {
    std::filesystem::path rotated = url_;
    // += extends the file name itself, where /= would add a path component. There is one such
    // name, so each rotation replaces the file that the last one set aside.
    rotated += ".1";
    return rotated;
}

void FileAuditLog::record(const AuditEntry& entry) noexcept {
    try {
        // Encoding happens outside the lock; only the file work is serialised.
        std::string text = entry.line();
        // The line feed is added before the size check so that it counts towards the limit.
        text += '\n';
        const std::filesystem::path rotated = rotatedURL();

        // Each step runs even when the one before failed: a failure here costs at most this line.
        const std::lock_guard guard(lock_);
        if (url_.has_parent_path()) Files::makeFolders(url_.parent_path(), folderMode);

        struct stat info {};
        // With maxBytes_ at 1000, a file of 900 bytes still takes a line of 100, while one of 101
        // moves the file away first. A missing file fails stat and skips the rotation. A line
        // longer than the limit is not refused.
        if (::stat(url_.c_str(), &info) == 0 &&
            static_cast<std::int64_t>(info.st_size) + static_cast<std::int64_t>(text.size()) > maxBytes_) {
            ::unlink(rotated.c_str());
            ::rename(url_.c_str(), rotated.c_str());
        }

        // A second stat is needed because the rotation may just have moved the file away. O_EXCL
        // confines the mode change to a file made here; an existing one keeps its mode.
        if (::stat(url_.c_str(), &info) != 0 && errno == ENOENT) {
            const int created = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
            if (created >= 0) {
                ::fchmod(created, fileMode);
                ::close(created);
            }
        }

        // Without O_CREAT, a file that could not be made above fails to open here, and the entry
        // is dropped.
        const int fd = ::open(url_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
        // A line that does not go in whole (a full disk, a file size limit) is taken out again: a
        // fragment would glue itself to the next record and leave a line that is not JSON.
        struct stat before {};
        const bool sized = ::fstat(fd, &before) == 0;
        if (Files::writeAll(fd, text) != 0) {
            // If 120 bytes of a line reached a file of 900, this cuts it from 1020 back to 900.
            // When fstat failed the old length is unknown, so nothing is cut.
            if (sized) ::ftruncate(fd, before.st_size);
            ::close(fd);
        } else if (::close(fd) != 0 && sized) {
            // Some file systems report a failed write only here.
            ::truncate(url_.c_str(), before.st_size);
        }
    } catch (...) {
        // An entry that cannot be encoded or stored is dropped; the request is answered as usual.
    }
}

void MemoryAuditLog::record(const AuditEntry& entry) noexcept {
    try {
        const std::lock_guard guard(lock_);
        // If push_back throws for lack of memory, the list stays as it was and only this entry is
        // lost.
        entries_.push_back(entry);
    } catch (...) {
    }
}

std::vector<AuditEntry> MemoryAuditLog::entries() const {
    const std::lock_guard guard(lock_);
    // The copy is made while the lock is held; a reference would let the caller read the vector
    // while record() grows it.
    return entries_;
}

}  // namespace zorv
