#include "InstanceLock.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "LockHolder.h"
#include "TemporaryFolder.h"

using namespace zorv;

TEST(InstanceLock, ReadsTheHoldersFile) {
    EXPECT_EQ(InstanceLock::contents(42, std::string("17")), "42\n17\n");
    EXPECT_EQ(InstanceLock::contents(42, std::nullopt), "42\n\n");

    struct Case {
        std::string text;
        std::optional<RunningCopy> expected;
    };
    const Case cases[] = {
        {"42\n17\n", RunningCopy{42, "17"}},
        {"42\n\n", RunningCopy{42, std::nullopt}},
        {"42\n", RunningCopy{42, std::nullopt}},
        // Left over from a longer text the holder wrote over: the extra line means nothing.
        {"42\n17\n9\n", RunningCopy{42, "17"}},
        {"", std::nullopt},
        {"\n17\n", std::nullopt},
        {"42", std::nullopt},
        {"-3\n1\n", std::nullopt},
        {"0\n1\n", std::nullopt},
        {"4x2\n1\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(InstanceLock::parse(c.text), c.expected) << c.text;
}

TEST(InstanceLock, TheFirstClaimHoldsTheLockAndNamesThisProcess) {
    TemporaryFolder folder;
    const auto file = folder / InstanceLock::fileName;
    EXPECT_EQ(std::string(InstanceLock::fileName), "ZORV.lock");
    EXPECT_EQ(InstanceLock::claim(file, std::string("31")), std::nullopt);
    EXPECT_EQ(readFile(file), InstanceLock::contents(::getpid(), std::string("31")));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Still ours: a later check in the same process finds no other copy.
    EXPECT_EQ(InstanceLock::claim(file, std::string("31")), std::nullopt);

    // A second process cannot take it while we live.
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(InstanceLock, AnotherHolderIsNamed) {
    TemporaryFolder folder;
    // Any live process other than this one will do as the named holder: our own parent is one. A holder
    // that names a process we cannot see (another process namespace) still holds the lock.
    const std::int64_t live = ::getppid();
    const std::int64_t unseen = 999'999'999;
    struct Case {
        std::int64_t pid;
        std::optional<std::string> build;
    };
    for (const Case& c : {Case{live, "57"}, Case{live, std::nullopt}, Case{unseen, "12"}}) {
        const auto file = folder / (std::to_string(c.pid) + c.build.value_or("-none") + ".lock");
        LockHolder holder(file, InstanceLock::contents(c.pid, c.build));
        ASSERT_TRUE(holder.ready());
        EXPECT_EQ(InstanceLock::claim(file, std::string("99")), (RunningCopy{c.pid, c.build}));
        // The holder's file is left as it was.
        EXPECT_EQ(readFile(file), InstanceLock::contents(c.pid, c.build));
    }
}

// Each of these would otherwise let a second copy run on the same files unnoticed.
TEST(InstanceLock, ALockThatCannotBeCheckedIsAnError) {
    TemporaryFolder folder;
    const auto target = folder / "target";
    writeFile(target, "kept");
    const auto link = folder / "link.lock";
    std::filesystem::create_symlink(target, link);
    const auto silent = folder / "silent.lock";
    LockHolder holder(silent, "");
    ASSERT_TRUE(holder.ready());

    struct Case {
        std::filesystem::path file;
        std::string reason;
    };
    const Case cases[] = {
        {link, "Too many levels of symbolic links"},
        {folder / "missing-folder" / "ZORV.lock", "No such file or directory"},
        {silent, "another process holds it without naming itself"},
    };
    for (const Case& c : cases) {
        try {
            InstanceLock::claim(c.file, std::nullopt);
            ADD_FAILURE() << "claimed " << c.file;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Could not lock the file " + c.file.string() + ": " + c.reason + ".");
        }
    }
    EXPECT_EQ(readFile(target), "kept");
}
