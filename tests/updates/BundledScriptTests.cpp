/*
 * Checks BundledScript on plain strings and on small shell scripts written into temporary folders,
 * so it needs a working bash. A finished run gives an exit code and one text of mixed output, from
 * which failureReason picks the line to show. A detached launch returns no such result, and its
 * output goes to a log file instead. The argument lists are compared whole, since the update
 * script receives them in that order.
 */
#include "BundledScript.h"

#include <QDir>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"

using namespace zorv;
using namespace zorv::testing;

// A line counts as an error line when it starts with exactly "error: ", and what follows is
// returned untrimmed: "error:  two spaces kept " loses one space and gives " two spaces kept ".
// Blank output falls back to the caller's text.
TEST(BundledScriptFailureReason, PrefersTheLastErrorLineThenTheLastNonBlankLine) {
    struct Case {
        const char* output;
        const char* reason;
    };
    const Case cases[] = {
        {"checking\nerror: first\nerror: checksum mismatch\nmore output\n", "checksum mismatch"},
        {"error: only\n\n\n", "only"},
        {"error:  two spaces kept \n", " two spaces kept "},
        {"step one\n  last words  \n \t\n", "  last words  "},
        {"  error: indented is not an error line\n", "  error: indented is not an error line"},
        {"error:no space\n", "error:no space"},
        {"", "Install failed"},
        {" \n\t\n", "Install failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BundledScript::failureReason(c.output, "Install failed"), c.reason) << c.output;
    }
}

TEST(BundledScriptRun, CapturesBothStreamsInOrderWithTheExitCodeAndRestrictedPath) {
    QTemporaryDir folder;
    const QString script = folder.filePath("script.sh");
    // The byte \377 is not valid UTF-8 and comes back as U+FFFD, which is EF BF BD in the expected
    // text.
    writeFile(script, "echo out \"$1\"\necho err >&2\necho \"PATH=$PATH\"\nprintf 'bad \\377\\n'\nexit 3\n");
    const auto result = BundledScript::run(script, {"a b"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "out a b\nerr\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nbad \xEF\xBF\xBD\n");
}

TEST(BundledScriptRun, AMissingScriptFailsThroughBash) {
    const auto result = BundledScript::run("/nonexistent/update-zorv.sh", {"stage"});
    // Bash starts and then fails to find the file, so its own message is in the output and
    // replaces the fallback.
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(BundledScript::failureReason(result.output, "Install failed"), "Install failed");
}

TEST(BundledScriptUrl, FindsOnlyExistingResources) {
    QTemporaryDir folder;
    const Bundle bundle(folder.filePath("ZORV.app"));
    EXPECT_EQ(BundledScript::url("update-zorv", bundle), std::nullopt);
    writeFile(folder.filePath("ZORV.app/Contents/Resources/update-zorv.sh"), "exit 0\n");
    EXPECT_EQ(BundledScript::url("update-zorv", bundle), folder.filePath("ZORV.app/Contents/Resources/update-zorv.sh"));
}

TEST(BundledScriptLaunchDetached, AppendsToTheLogAndRefusesAMissingScript) {
    QTemporaryDir folder;
    const QString script = folder.filePath("swap.sh");
    const QString done = folder.filePath("done");
    // The touch comes last, so once the done file exists both echoes are already in the log.
    writeFile(script, QStringLiteral("echo \"swap $1\"\necho oops >&2\ntouch '%1'\n").arg(done).toUtf8());
    const QString logPath = folder.filePath("updater.log");
    writeFile(logPath, "--- header ---\n");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));

    BundledScript::launchDetached(script, {"one"}, &log);
    for (int i = 0; i < 500 && !QFile::exists(done); ++i) QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(done));
    EXPECT_EQ(readFile(logPath), "--- header ---\nswap one\noops\n");

    EXPECT_THROW(BundledScript::launchDetached(folder.filePath("missing.sh"), {}, &log), BundledScript::LaunchError);
}

TEST(BundledScriptArguments, StageAndSwapInTheirOrder) {
    EXPECT_EQ(BundledScript::stageArguments("/t/ZORV.zip", "abc", "/t/zorv-update-X", "req", 0),
              (QStringList{"stage", "--zip", "/t/ZORV.zip", "--sha256", "abc", "--dir", "/t/zorv-update-X",
                           "--requirement", "req", "--installed-build", "0"}));
    EXPECT_EQ(BundledScript::swapArguments("/t/zorv-update-X/ZORV.app", "/Apps/ZORV.app", 42, "req"),
              (QStringList{"swap", "--staged", "/t/zorv-update-X/ZORV.app", "--target", "/Apps/ZORV.app", "--wait-pid",
                           "42", "--requirement", "req"}));
}
