/*
 * Checks how audit entries become JSON lines and back, and how the file log appends, rotates and
 * recovers. An entry passes through line() to the file, and the tests read it back either as exact
 * bytes or through decode(). The file log makes its folder and file at the first record, moves the
 * file to a single rotated name before a line would pass the cap, and leaves no partial line
 * behind. The concurrent tests write from several threads and join them all before they read.
 */
#include "AuditLog.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include <csignal>

using namespace zorv;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Noon UTC on a fixed day, which appears in the expected lines as 2025-03-01T12:00:00Z.
const sys_seconds noon = sys_days{2025y / March / 1} + 12h;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The mask drops the file type and keeps the permission and special bits. A path that cannot be
// read gives 0, which matches none of the modes expected below.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class TempFolder : public testing::Test {
protected:
    // Declared before root, which is initialised from it.
    const TemporaryFolder scratch_{"zorv-audit"};
    const fs::path root = scratch_.path();
};

}  // namespace

TEST(AuditEntry, LineWithOnlyTheRequiredFields) {
    const AuditEntry entry(noon, "redeem", "invalid_request", ClientInfo::unknown);
    EXPECT_EQ(entry.line(), R"({"event":"redeem","outcome":"invalid_request","time":"2025-03-01T12:00:00Z"})");
}

TEST(AuditEntry, FullLineSortsKeysAndKeepsSlashesRoundTrip) {
    AuditEntry entry(noon, "pull_request", "skipped", ClientInfo("127.0.0.1", "192.0.2.7"), "m-1", "octo",
                     "octo/widgets", 42);
    entry.refusals = std::vector<std::string>{"too_big", "draft"};
    entry.comment = "posted";
    entry.author = "someone";
    entry.trusted = true;
    // Set but empty, which is written as []; a field that is not set is left out of the line
    // altogether.
    entry.bypassed = std::vector<std::string>{};
    const std::string line = entry.line();
    // Keys come in alphabetical order whatever order the fields were set in, and the slash in the
    // repository name is not escaped.
    EXPECT_EQ(line,
              R"({"author":"someone","bypassed":[],"client_ip":"192.0.2.7","comment":"posted","event":"pull_request",)"
              R"("member":"octo","member_id":"m-1","number":42,"outcome":"skipped","peer":"127.0.0.1",)"
              R"("refusals":["too_big","draft"],"repository":"octo/widgets","time":"2025-03-01T12:00:00Z",)"
              R"("trusted":true})");
    EXPECT_EQ(AuditEntry::decode(line), entry);
}

TEST(AuditEntry, DecodeNeedsTheRequiredFieldsOfTheRightTypes) {
    const AuditEntry minimal(noon, "redeem", "redeemed", ClientInfo::unknown);
    // A null optional field counts as absent and an unknown key is ignored, so the result equals
    // the minimal entry.
    EXPECT_EQ(AuditEntry::decode(R"({"time":"2025-03-01T12:00:00Z","event":"redeem","outcome":"redeemed",)"
                                 R"("peer":null,"unknown_key":1})"),
              minimal);
    // Covers a missing or null required field, a time that does not parse, and optional fields of
    // the wrong type: these make the whole line fail instead of being skipped. Text that is not a
    // JSON object fails too.
    for (const char* bad : {
             R"({"event":"redeem","outcome":"redeemed"})",
             R"({"time":"2025-03-01T12:00:00Z","outcome":"redeemed"})",
             R"({"time":"2025-03-01T12:00:00Z","event":"redeem","outcome":null})",
             R"({"time":"yesterday","event":"redeem","outcome":"redeemed"})",
             R"({"time":"2025-03-01T12:00:00Z","event":"redeem","outcome":"redeemed","number":"42"})",
             R"({"time":"2025-03-01T12:00:00Z","event":"redeem","outcome":"redeemed","number":4.5})",
             R"({"time":"2025-03-01T12:00:00Z","event":"redeem","outcome":"redeemed","refusals":[1]})",
             R"({"time":"2025-03-01T12:00:00Z","event":"redeem","outcome":"redeemed","trusted":"yes"})",
             R"(["time"])",
             "",
         }) {
        EXPECT_FALSE(AuditEntry::decode(bad).has_value()) << bad;
    }
}

using FileAuditLogTest = TempFolder;

TEST_F(FileAuditLogTest, FirstRecordMakesFolderAndFileWithPrivateModes) {
    const fs::path file = root / "a" / "b" / "requests.log";
    FileAuditLog log(file, 5242880);
    EXPECT_FALSE(fs::exists(root / "a"));  // construction touches nothing

    const AuditEntry entry(noon, "redeem", "redeemed", ClientInfo::unknown, "m-1", "octo");
    log.record(entry);
    // Both missing levels get the private mode, not only the folder that holds the file.
    EXPECT_EQ(modeOf(root / "a"), 0700u);
    EXPECT_EQ(modeOf(root / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(readFile(file), entry.line() + "\n");

    log.record(entry);
    EXPECT_EQ(readFile(file), entry.line() + "\n" + entry.line() + "\n");
    EXPECT_FALSE(fs::exists(log.rotatedURL()));
}

TEST_F(FileAuditLogTest, RotatesOnlyWhenTheNextLineWouldPassTheCap) {
    const fs::path file = root / "requests.log";
    const fs::path rotated = root / "requests.log.1";
    const AuditEntry entry(noon, "pull_request", "approved", ClientInfo::unknown);
    const std::string line = entry.line() + "\n";
    const std::int64_t maxBytes = 100;
    FileAuditLog log(file, maxBytes);
    ASSERT_EQ(log.rotatedURL(), rotated);

    // Reaching the cap exactly is allowed.
    const std::string fits(maxBytes - static_cast<std::int64_t>(line.size()), 'x');
    writeFile(file, fits);
    log.record(entry);
    EXPECT_EQ(readFile(file), fits + line);
    EXPECT_FALSE(fs::exists(rotated));

    // One byte more moves the old file away, replacing an earlier rotation.
    const std::string full = fits + "y";
    writeFile(file, full);
    writeFile(rotated, "older");
    log.record(entry);
    EXPECT_EQ(readFile(file), line);
    EXPECT_EQ(readFile(rotated), full);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(FileAuditLogTest, LineLongerThanTheCapStillGetsWrittenAlone) {
    const fs::path file = root / "requests.log";
    const AuditEntry entry(noon, "redeem", "redeemed", ClientInfo::unknown);
    // The cap is smaller than any entry's line, so each record finds that its line does not fit.
    FileAuditLog log(file, 10);

    log.record(entry);  // no file yet: nothing to rotate
    EXPECT_EQ(readFile(file), entry.line() + "\n");

    writeFile(file, "");
    // The size check does not treat an empty file as a special case: 0 bytes plus the line already
    // pass the cap of 10.
    log.record(entry);  // even an empty file is rotated away
    EXPECT_EQ(readFile(file), entry.line() + "\n");
    EXPECT_TRUE(fs::exists(log.rotatedURL()));
    EXPECT_EQ(readFile(log.rotatedURL()), "");
}

TEST_F(FileAuditLogTest, UnwritablePlaceDropsTheLineQuietly) {
    writeFile(root / "blocker", "a file where the folder should be");
    // The parent of the log is a regular file, so neither the folder nor the log can be made;
    // record() must return without throwing and leave that file alone.
    FileAuditLog log(root / "blocker" / "requests.log", 100);
    log.record(AuditEntry(noon, "redeem", "redeemed", ClientInfo::unknown));
    EXPECT_EQ(readFile(root / "blocker"), "a file where the folder should be");
}

TEST_F(FileAuditLogTest, ALineThatDoesNotFitWholeIsDroppedWhole) {
    const fs::path file = root / "requests.log";
    FileAuditLog log(file, 5242880);
    const AuditEntry first(noon, "redeem", "redeemed", ClientInfo::unknown, "m-1", "octo");
    const AuditEntry lost(noon, "pull_request", "approved", ClientInfo::unknown, "m-1", "octo", "octo/widgets", 7);
    const AuditEntry next(noon, "redeem", "invalid_request", ClientInfo::unknown);
    log.record(first);
    const std::string kept = readFile(file);

    // A file size limit just past the end stands in for a full disk: the write stops part way through
    // the line (and the one after it fails with EFBIG instead of killing the process with SIGXFSZ).
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit tight = original;
    // Only the soft limit is lowered, so it can be raised again afterwards. Ten bytes of the next
    // line fit and the rest does not.
    tight.rlim_cur = static_cast<rlim_t>(kept.size() + 10);
    // The signal is ignored before the limit takes effect and restored only after the limit is
    // lifted; otherwise the failing write could end the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    log.record(lost);
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);
    // The ten bytes that did fit must be gone again, or the next record would be joined to a
    // broken line.
    EXPECT_EQ(readFile(file), kept);

    log.record(next);
    EXPECT_EQ(readFile(file), kept + next.line() + "\n");
    for (const std::string& line : lines(readFile(file))) EXPECT_TRUE(AuditEntry::decode(line).has_value()) << line;
}

// Lines of equal length, so the one rotation falls on a known line and both files can be checked whole.
TEST_F(FileAuditLogTest, ConcurrentRecordsNeverInterleaveAndRotationLosesNoLine) {
    constexpr int threads = 8;
    constexpr int perThread = 250;
    constexpr int keptInRotated = 1500;
    const fs::path file = root / "requests.log";

    auto entryOf = [](int thread, int index) {
        char id[16];
        // Fixed widths keep the lines equally long: thread 3, index 17 gives "t03-0017", and the
        // numbers 1000 to 1249 all have four digits.
        std::snprintf(id, sizeof id, "t%02d-%04d", thread, index);
        return AuditEntry(noon, "pull_request", "approved", ClientInfo("127.0.0.1", "192.0.2.7"), id, "octo",
                          "octo/widgets", 1000 + index);
    };
    // The extra byte is the newline that the log adds to each line.
    const std::int64_t lineBytes = static_cast<std::int64_t>(entryOf(0, 0).line().size()) + 1;
    // The cap holds exactly 1500 lines. Of the 2000 written, the 1501st causes the rotation and
    // the remaining 500 stay in the current file, too few for a second rotation that would replace
    // the first.
    FileAuditLog log(file, lineBytes * keptInRotated);

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it; the log and the
        // lambda are shared by reference and outlive the workers, which are joined below.
        workers.emplace_back([&log, &entryOf, t] {
            for (int i = 0; i < perThread; ++i) log.record(entryOf(t, i));
        });
    }
    for (auto& worker : workers) worker.join();

    const std::vector<std::string> older = lines(readFile(log.rotatedURL()));
    const std::vector<std::string> current = lines(readFile(file));
    EXPECT_EQ(older.size(), static_cast<std::size_t>(keptInRotated));
    EXPECT_EQ(current.size(), static_cast<std::size_t>(threads * perThread - keptInRotated));

    std::set<std::string> seen;
    std::map<int, int> lastIndexOfThread;
    // The rotated file comes first, since its lines are the older ones and the order check runs
    // across both files.
    for (const auto* part : {&older, &current}) {
        for (const std::string& line : *part) {
            const auto entry = AuditEntry::decode(line);
            ASSERT_TRUE(entry.has_value()) << line;
            // A failed insert means that the same line was written twice; together with the final
            // count this shows that each record arrived exactly once.
            ASSERT_TRUE(seen.insert(*entry->memberID).second) << line;
            // Each thread's own lines stay in the order it wrote them.
            const int thread = std::stoi(entry->memberID->substr(1, 2));
            const int index = static_cast<int>(*entry->number - 1000);
            const auto last = lastIndexOfThread.find(thread);
            if (last != lastIndexOfThread.end()) {
                EXPECT_LT(last->second, index);
            }
            lastIndexOfThread[thread] = index;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
}

TEST(MemoryAuditLog, KeepsEveryEntryInOrder) {
    MemoryAuditLog log;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i) {
                log.record(AuditEntry(noon, "redeem", "redeemed", ClientInfo::unknown, std::to_string(t), {}, {}, i));
            }
        });
    }
    for (auto& worker : workers) worker.join();
    const std::vector<AuditEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 400u);
    std::map<std::string, std::int64_t> next;
    // Threads may interleave, so order is checked per thread: a new key starts at 0, and each
    // entry must carry the next number of its own thread.
    for (const AuditEntry& entry : entries) EXPECT_EQ(*entry.number, next[*entry.memberID]++);
}
