/*
 * Checks how a bundle folder is derived from an executable's path, and how text values are read
 * from a bundle's Info.plist. The first test is a table of plain paths that it does not create;
 * the second writes a real plist into a temporary folder.
 */
#include "MainBundle.h"

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

using namespace zorv;

TEST(MainBundle, OnlyAnExecutableInsideAnAppBundleHasOne) {
    struct Case {
        std::string executable;
        std::optional<std::string> bundle;
    };
    // Apart from the build folder, each rejected path breaks one part of
    // name.app/Contents/MacOS/ZORV: the executable's name, the .app ending, the text before it,
    // MacOS or Contents.
    const Case cases[] = {
        {"/opt/apps/ZORV.app/Contents/MacOS/ZORV", "/opt/apps/ZORV.app"},
        {"/tmp/x/Other Name.app/Contents/MacOS/ZORV", "/tmp/x/Other Name.app"},
        {"/home/me/zorv/build/ZORV", std::nullopt},
        {"/opt/apps/ZORV.app/Contents/MacOS/zorv_tests", std::nullopt},
        {"/opt/apps/ZORV/Contents/MacOS/ZORV", std::nullopt},
        {"/opt/apps/.app/Contents/MacOS/ZORV", std::nullopt},
        {"/opt/apps/ZORV.app/Contents/bin/ZORV", std::nullopt},
        {"/opt/apps/ZORV.app/Stuff/MacOS/ZORV", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto bundle = MainBundle::bundleOf(c.executable);
        EXPECT_EQ(bundle ? std::optional(bundle->string()) : std::nullopt, c.bundle) << c.executable;
    }
}

TEST(MainBundle, ReadsTextValuesOfTheTopLevelDictionary) {
    TemporaryFolder folder;
    const auto bundle = folder / "ZORV.app";
    // The nested CFBundleVersion comes first, so a reader that took the first matching key
    // anywhere would answer "wrong" instead of 57.
    TemporaryFolder::write(bundle / "Contents" / "Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Nested</key>
  <dict><key>CFBundleVersion</key><string>wrong</string></dict>
  <key>CFBundleIdentifier</key>
  <string>org.zorv.ZORV</string>
  <key>Count</key>
  <integer>3</integer>
  <key>CFBundleVersion</key>
  <string>57</string>
</dict>
</plist>
)");
    EXPECT_EQ(MainBundle::infoString(bundle, "CFBundleVersion"), "57");
    EXPECT_EQ(MainBundle::infoString(bundle, "CFBundleIdentifier"), "org.zorv.ZORV");
    // The key exists, but its value is an integer, which does not count as text.
    EXPECT_EQ(MainBundle::infoString(bundle, "Count"), std::nullopt);
    EXPECT_EQ(MainBundle::infoString(bundle, "Missing"), std::nullopt);
    EXPECT_EQ(MainBundle::infoString(folder / "None.app", "CFBundleVersion"), std::nullopt);
}
