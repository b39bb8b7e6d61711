#include "DesktopWorkspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Handlers.h"
#include "ProcessRunner.h"
#include "SettleTask.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// A PATH whose only xdg-open runs `body` (after recording its arguments in the file "opened").
CommandEnvironment withOpener(const TemporaryFolder& folder, const std::string& body) {
    handlers::script(folder / "bin" / "xdg-open",
                     "printf '%s\\n' \"$@\" >> '" + (folder / "opened").string() + "'\n" + body);
    return {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"}};
}

bool open(DesktopWorkspace& workspace, const std::string& url) { return *settle(workspace.open(url)).value; }

}  // namespace

TEST(DesktopWorkspace, OpensThroughXdgOpenAndTrustsItsExitStatus) {
    EXPECT_EQ(DesktopWorkspace::defaultHandlerWait, 5s);
    struct Case {
        std::string body;
        bool opened;
    };
    const Case cases[] = {
        {"exit 0", true},
        {"exit 3", false},
        // An answer that comes within the wait is the answer, whatever its delay.
        {"sleep 0.3; exit 4", false},
        {"sleep 0.3; exit 0", true},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        DesktopWorkspace workspace(withOpener(folder, c.body));
        EXPECT_EQ(workspace.opener(), (folder / "bin" / "xdg-open").string());
        const std::string url = "mailto:bob@example.com?subject=Hi%20there&body=a%26b";
        EXPECT_EQ(open(workspace, url), c.opened) << c.body;
        // One argument, exactly as given: never a shell line.
        EXPECT_EQ(readFile(folder / "opened"), url + "\n");
    }
}

TEST(DesktopWorkspace, AHandlerStillRunningAfterTheWaitTookTheAddressAndIsNeverEnded) {
    TemporaryFolder folder;
    const auto pidFile = folder / "pid";
    const handlers::Ending ending(pidFile);
    {
        DesktopWorkspace workspace(withOpener(folder, handlers::staying(pidFile, folder / "handed")), 300ms);
        EXPECT_TRUE(open(workspace, "mailto:bob@example.com"));
    }
    const pid_t pid = handlers::pidIn(pidFile);
    ASSERT_GT(pid, 0);
    // In a session of its own, so a signal to ZORV's terminal or process group does not reach it.
    EXPECT_EQ(::getsid(pid), pid);

    // ZORV's quit ends the children of its runs; this one is none of them.
    ProcessRunner::endRunning();
    QThread::msleep(300);
    EXPECT_TRUE(handlers::running(pid));

    // Whenever it ends, it is reaped, not left as a zombie.
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return handlers::gone(pid); }));
}

TEST(DesktopWorkspace, WithoutXdgOpenNothingOpens) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "empty");
    DesktopWorkspace workspace({{"PATH", (folder / "empty").string()}});
    EXPECT_EQ(workspace.opener(), std::nullopt);
    EXPECT_FALSE(open(workspace, "mailto:bob@example.com"));
}
