/*
 * Checks the lock that keeps two copies apart: the text in its file, the claim and the default
 * path. contents() writes the pid and the build on a line each, and parse() reads them back, which
 * lets claim() name the copy that holds the lock. A nullopt from claim() means only that no other
 * copy was named; a link or a missing folder gives it as well.
 */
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
    // Each value ends with a newline, so a missing build still leaves an empty second line.
    EXPECT_EQ(InstanceLock::contents(42, std::string("17")), "42\n17\n");
    EXPECT_EQ(InstanceLock::contents(42, std::nullopt), "42\n\n");

    struct Case {
        std::string text;
        std::optional<RunningCopy> expected;
    };
    // The pid counts only once its newline is there: "42" alone could be the start of a longer
    // number and gives nothing, while "42\n" gives pid 42 without a build. It must also be all
    // digits and above zero.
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
    const auto file = folder / "org.zorv.ZORV.lock";
    EXPECT_EQ(InstanceLock::claim(file, std::string("31")), std::nullopt);
    EXPECT_EQ(TemporaryFolder::read(file), InstanceLock::contents(::getpid(), std::string("31")));
    // Compares the access bits with 0600: only the owner may read and write.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Still ours: a later check in the same process finds no other copy.
    EXPECT_EQ(InstanceLock::claim(file, std::string("31")), std::nullopt);

    // A second process cannot take it while we live.
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock locks belong to the opened file, not to the process, so this second open conflicts
    // just as another process would. LOCK_NB makes the call fail at once instead of waiting.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(InstanceLock, AnotherLiveHolderIsNamed) {
    TemporaryFolder folder;
    for (const std::optional<std::string>& build : {std::optional<std::string>("57"), std::optional<std::string>()}) {
        // A file for each round, copy57.lock and copy-none.lock, so the second round does not meet
        // the first one's text.
        const auto file = folder / ("copy" + build.value_or("-none") + ".lock");
        // Any live process other than this one will do as the named holder: our own parent is one.
        const std::int64_t live = ::getppid();
        LockHolder holder(file, InstanceLock::contents(live, build));
        ASSERT_TRUE(holder.ready());
        // The result carries the pid and build from the holder's file. The caller's own build, 99,
        // must not appear in it.
        EXPECT_EQ(InstanceLock::claim(file, std::string("99")), (RunningCopy{live, build}));
        // The holder's file is left as it was.
        EXPECT_EQ(TemporaryFolder::read(file), InstanceLock::contents(live, build));
    }
}

TEST(InstanceLock, NoCheckThroughALinkOrAnotherUsersFile) {
    TemporaryFolder folder;
    const auto target = folder / "target";
    TemporaryFolder::write(target, "kept");
    const auto link = folder / "link.lock";
    std::filesystem::create_symlink(target, link);
    // Had the claim written through the link, the pid and build would have replaced the text in
    // target.
    EXPECT_EQ(InstanceLock::claim(link, std::nullopt), std::nullopt);
    EXPECT_EQ(TemporaryFolder::read(target), "kept");

    EXPECT_EQ(InstanceLock::claim(folder / "missing-folder" / "x.lock", std::nullopt), std::nullopt);
}

TEST(InstanceLock, DefaultPathIsInTheRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(InstanceLock::defaultPath("org.zorv.ZORV"), std::filesystem::path("/run/user/4242/org.zorv.ZORV.lock"));
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without the variable the path falls back to the temporary folder. Only the folder is
    // compared.
    EXPECT_EQ(InstanceLock::defaultPath("org.zorv.ZORV").parent_path(), std::filesystem::temp_directory_path());
    // Puts the old value back for the tests that run later in this process. If there was none, the
    // unsetenv above has already restored that state.
    if (before) ::setenv("XDG_RUNTIME_DIR", before->c_str(), 1);
}
