/*
 * Checks how Bundle finds the app folder around an executable and reads back the Info.plist of a
 * bundle made on disk for the test.
 */
#include "Bundle.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "Versions.h"

using namespace zorv;
using namespace zorv::testing;

TEST(Bundle, AnExecutableInContentsMacOSBelongsToTheFolderAbove) {
    // Three levels drop off the path, but only when both Contents and MacOS match;
    // /opt/Other/MacOS/ZORV loses just its file name.
    EXPECT_EQ(Bundle::containing("/opt/ZORV.app/Contents/MacOS/ZORV").path(), "/opt/ZORV.app");
    EXPECT_TRUE(Bundle::containing("/opt/ZORV.app/Contents/MacOS/ZORV").isAppBundle());
    EXPECT_EQ(Bundle::containing("/opt/build/ZORV").path(), "/opt/build");
    EXPECT_FALSE(Bundle::containing("/opt/build/ZORV").isAppBundle());
    EXPECT_EQ(Bundle::containing("/opt/Other/MacOS/ZORV").path(), "/opt/Other/MacOS");
    EXPECT_FALSE(Bundle::main().isAppBundle());
}

TEST(Bundle, ReadsTheInfoPlistThatMakeBundleWrites) {
    QTemporaryDir folder;
    // The feed address holds an ampersand, which XML must escape, so the value read below proves
    // that it survives writing and parsing.
    const QString app =
        makeBundle(folder.path(), "ZORV.app", 42, folder.filePath("launches.log"), "https://example.org/feed?a=1&b=2");
    const Bundle bundle(app);
    const auto info = bundle.infoDictionary();
    // Must stop the test when empty, because the next lines dereference info.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value("CFBundleIdentifier").toString(), "org.zorv.ZORV");
    const InstalledVersion version(info);
    EXPECT_EQ(version.build, 42);
    EXPECT_EQ(version.commit, "0123456789abcdef");
    EXPECT_EQ(version.feed, "https://example.org/feed?a=1&b=2");
    EXPECT_TRUE(QFileInfo(bundle.resourcesPath() + "/update-zorv.sh").isExecutable());
    EXPECT_TRUE(QFileInfo(bundle.contentsPath() + "/MacOS/ZORV").isExecutable());
    // A folder that does not exist gives nullopt rather than an empty dictionary.
    EXPECT_EQ(Bundle(folder.filePath("none")).infoDictionary(), std::nullopt);
}
