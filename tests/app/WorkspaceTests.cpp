/*
 * Checks that DesktopWorkspace opens a link with the xdg-open found on the PATH it is given, and
 * answers by that program's exit status. A small shell script takes the place of xdg-open and logs
 * its arguments, so they can be compared with the link.
 */
#include "Workspace.h"

#include <gtest/gtest.h>

#include "ProcessRunner.h"
#include "SettleTask.h"
#include "TemporaryFolder.h"

using namespace zorv;

namespace {

// A PATH whose only xdg-open records its arguments and answers with the given exit status.
CommandEnvironment withOpener(const TemporaryFolder& folder, int status) {
    const auto opener = folder / "bin" / "xdg-open";
    // Each argument gets a line of its own, so a link split in two would show as two lines.
    TemporaryFolder::write(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (folder / "opened").string() +
                                       "\"\nexit " + std::to_string(status) + "\n");
    // The script has to be executable before it can be found and run as a command.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    return {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"}};
}

bool open(DesktopWorkspace& workspace, const std::string& url) { return *settle(workspace.open(url)).value; }

}  // namespace

TEST(DesktopWorkspace, OpensThroughXdgOpenAndTrustsItsExitStatus) {
    for (const int status : {0, 3}) {
        TemporaryFolder folder;
        DesktopWorkspace workspace(std::make_shared<ProcessRunner>(), withOpener(folder, status));
        EXPECT_EQ(workspace.opener(), (folder / "bin" / "xdg-open").string());
        const std::string url = "mailto:bob@example.com?subject=Hi%20there&body=a%26b";
        EXPECT_EQ(open(workspace, url), status == 0);
        // One argument, exactly as given: never a shell line.
        EXPECT_EQ(TemporaryFolder::read(folder / "opened"), url + "\n");
    }
}

TEST(DesktopWorkspace, WithoutXdgOpenNothingOpens) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "empty");
    // The system folders are left out, so an xdg-open installed on the machine is not found.
    DesktopWorkspace workspace(std::make_shared<ProcessRunner>(), {{"PATH", (folder / "empty").string()}});
    EXPECT_EQ(workspace.opener(), std::nullopt);
    EXPECT_FALSE(open(workspace, "mailto:bob@example.com"));
}
