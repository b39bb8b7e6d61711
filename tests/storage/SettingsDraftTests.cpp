/*
 * Exercises the settings form's draft, which holds the numbers and lists of a ZORVConfig as
 * editable text. A draft is made from a configuration, edited, and then resolved against a base
 * configuration, giving either Valid with a complete configuration or Invalid with its messages in
 * order. The base supplies values for fields that are not read. Whether the gh program can run is
 * asked through a function passed to resolve, so most tests replace it with a fixed answer; the
 * last test checks the real file check on disk.
 */
#include "SettingsDraft.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorv;
namespace fs = std::filesystem;

namespace {

// These two are for text that cannot be read as a number. A readable 0 gets a different message,
// without "a whole number", as the "files zero" case shows.
const std::string filesWhole = "The most changed files must be a whole number, at least 1.";
const std::string linesWhole = "The most changed lines must be a whole number, at least 1.";
// The same message serves unreadable text and numbers out of range, and is expected only once for
// either.
const std::string hoursProblem = "Invites must stay valid between 1 and 720 hours.";
const std::string noProgram = "There is no program at the gh path. Leave it empty to find gh automatically.";

// Fixed answers for the program check, so that results do not depend on what is installed on the
// machine.
bool everythingRuns(const std::string&) { return true; }
bool nothingRuns(const std::string&) { return false; }

// Starts from the defaults and applies one change, so each test names only the fields it cares
// about.
ZORVConfig configWith(const std::function<void(ZORVConfig&)>& change) {
    ZORVConfig config;
    change(config);
    return config;
}

}  // namespace

TEST(SettingsDraft, MadeFromAConfiguration) {
    // The spaces around the address and the 0 hours are deliberate: making a draft copies values
    // as they are, and trimming and range checks wait until resolve.
    const ZORVConfig config = configWith([](auto& c) {
        c.port = 9000, c.adminPort = 9001, c.adminAPI = false, c.publicURL = " https://z.example ";
        c.allowedRepositories = {"octo", "acme/tool"}, c.inviteHours = 0, c.ghPath = "/usr/bin/gh";
        c.maxChangedFiles = 7, c.maxChangedLines = 12345;
    });
    SettingsDraft expected;
    expected.publicURL = " https://z.example ";
    expected.inviteHours = "0";
    // The list becomes one entry per line, in its original order.
    expected.allowedRepositories = "octo\nacme/tool";
    expected.maxChangedFiles = "7";
    expected.maxChangedLines = "12345";
    expected.port = "9000";
    expected.adminAPI = false;
    expected.adminPort = "9001";
    expected.ghPath = "/usr/bin/gh";
    EXPECT_EQ(SettingsDraft(config), expected);
    // The draft's constants must equal the configuration's own messages, because unreadable text
    // and a readable port such as 80 are reported with the same words.
    EXPECT_EQ(SettingsDraft::portProblem, configWith([](auto& c) { c.port = 80; }).problems().at(0));
    EXPECT_EQ(SettingsDraft::adminPortProblem, configWith([](auto& c) { c.adminPort = 80; }).problems().at(0));
}

TEST(SettingsDraft, AnUneditedDraftResolvesToItsConfiguration) {
    // The values sit on accepted limits, such as 720 hours and 1 changed file, so the round trip
    // also shows that the limits themselves are allowed.
    const ZORVConfig config = configWith([](auto& c) {
        c.port = 9000, c.adminPort = 9001, c.publicURL = "https://z.example/zorv";
        // No program check is passed to resolve in this test, so the path names a program that
        // Unix-like systems provide.
        c.allowedRepositories = {"octo", "acme/tool"}, c.inviteHours = 720, c.ghPath = "/bin/sh";
        c.maxChangedFiles = 1, c.maxChangedLines = 1;
    });
    EXPECT_EQ(SettingsDraft(config).resolve(config), SettingsDraft::Outcome(SettingsDraft::Valid{config}));
    EXPECT_EQ(SettingsDraft(ZORVConfig()).resolve(ZORVConfig()), SettingsDraft::Outcome(SettingsDraft::Valid{{}}));
}

// One row of the table below: an edit to a fresh draft and the outcome it must lead to.
struct ResolveCase {
    const char* name;
    std::function<void(SettingsDraft&)> edit;
    std::vector<std::string> messages;            // empty: the draft is valid
    // Left empty when the edit must resolve to the base unchanged, as with a public address made
    // only of spaces.
    std::function<void(ZORVConfig&)> expected{};  // the valid configuration, made from the base
};

TEST(SettingsDraft, Resolve) {
    // The admin port is off the default so that a port kept from the base shows in the clash check.
    const ZORVConfig base = configWith([](auto& c) { c.port = 9000, c.adminPort = 9001; });
    // Numbers may have surrounding blanks and leading zeros but no sign, separator or inner space.
    // An unread port still takes part in later checks with the base value: with port "x" and admin
    // port "9000", the base's 9000 stays and clashes, giving two messages. With the admin API off,
    // the admin port text is ignored and the base's 9001 is kept. The widest file count is
    // 9223372036854775807, and one more counts as unreadable.
    const ResolveCase cases[] = {
        {"port with spaces", [](auto& d) { d.port = " 8080\t\n"; }, {}, [](auto& c) { c.port = 8080; }},
        {"port leading zeros",
         [](auto& d) { d.port = "0000000000000000000008080"; },
         {},
         [](auto& c) { c.port = 8080; }},
        {"port 65535", [](auto& d) { d.port = "65535"; }, {}, [](auto& c) { c.port = 65535; }},
        {"port letters", [](auto& d) { d.port = "8080a"; }, {SettingsDraft::portProblem}},
        {"port plus", [](auto& d) { d.port = "+8080"; }, {SettingsDraft::portProblem}},
        {"port minus", [](auto& d) { d.port = "-1"; }, {SettingsDraft::portProblem}},
        {"port empty", [](auto& d) { d.port = ""; }, {SettingsDraft::portProblem}},
        {"port blank", [](auto& d) { d.port = " \xE3\x80\x80"; }, {SettingsDraft::portProblem}},
        {"port inner space", [](auto& d) { d.port = "80 80"; }, {SettingsDraft::portProblem}},
        {"port separator", [](auto& d) { d.port = "8,080"; }, {SettingsDraft::portProblem}},
        {"port too wide", [](auto& d) { d.port = "65536"; }, {SettingsDraft::portProblem}},
        {"port below 1024 once", [](auto& d) { d.port = "80"; }, {SettingsDraft::portProblem}},
        {"unread port keeps the base",
         [](auto& d) { d.port = "x", d.adminPort = "9000"; },
         {SettingsDraft::portProblem, "The API port and the admin port must differ."}},
        {"admin port letters", [](auto& d) { d.adminPort = "abc"; }, {SettingsDraft::adminPortProblem}},
        {"admin port below 1024 once", [](auto& d) { d.adminPort = "80"; }, {SettingsDraft::adminPortProblem}},
        {"admin port read", [](auto& d) { d.adminPort = "9100"; }, {}, [](auto& c) { c.adminPort = 9100; }},
        {"admin off: port not read",
         [](auto& d) { d.adminAPI = false, d.adminPort = "abc"; },
         {},
         [](auto& c) { c.adminAPI = false; }},
        {"admin off: port kept",
         [](auto& d) { d.adminAPI = false, d.adminPort = "9100"; },
         {},
         [](auto& c) { c.adminAPI = false; }},
        {"hours read", [](auto& d) { d.inviteHours = "720"; }, {}, [](auto& c) { c.inviteHours = 720; }},
        {"hours zero once", [](auto& d) { d.inviteHours = "0"; }, {hoursProblem}},
        {"hours 721", [](auto& d) { d.inviteHours = "721"; }, {hoursProblem}},
        {"hours letters once", [](auto& d) { d.inviteHours = "two days"; }, {hoursProblem}},
        {"files leading zeros",
         [](auto& d) { d.maxChangedFiles = "0010"; },
         {},
         [](auto& c) { c.maxChangedFiles = 10; }},
        {"files zero", [](auto& d) { d.maxChangedFiles = "0"; }, {"The most changed files must be at least 1."}},
        {"files in letters", [](auto& d) { d.maxChangedFiles = "ten"; }, {filesWhole}},
        {"files too wide", [](auto& d) { d.maxChangedFiles = "9223372036854775808"; }, {filesWhole}},
        {"files widest",
         [](auto& d) { d.maxChangedFiles = "9223372036854775807"; },
         {},
         [](auto& c) { c.maxChangedFiles = 9223372036854775807; }},
        {"lines zero", [](auto& d) { d.maxChangedLines = "0"; }, {"The most changed lines must be at least 1."}},
        {"lines fraction", [](auto& d) { d.maxChangedLines = "2.5"; }, {linesWhole}},
        {"repositories",
         [](auto& d) { d.allowedRepositories = "a/b, a/B\n\nOcto"; },
         {},
         [](auto& c) {
             // Commas and line breaks both separate entries, and blank lines are skipped. Names
             // that differ only in case are duplicates, and the first spelling stays, so a/B is
             // dropped after a/b.
             c.allowedRepositories = {"a/b", "Octo"};
         }},
        {"bad repositories",
         [](auto& d) { d.allowedRepositories = "a/b/c -x"; },
         {"Not an owner or owner/repo: a/b/c, -x."}},
        {"public address of spaces", [](auto& d) { d.publicURL = "  \n "; }, {}},
        {"public address trimmed",
         [](auto& d) { d.publicURL = "\xC2\xA0https://z.example/\t"; },
         {},
         [](auto& c) { c.publicURL = "https://z.example/"; }},
        {"public address on localhost",
         [](auto& d) { d.publicURL = "https://localhost:8787"; },
         {"The public address must be an https address (your tunnel), not localhost."}},
        {"gh path trimmed",
         [](auto& d) { d.ghPath = " /usr/bin/gh\n"; },
         {},
         [](auto& c) { c.ghPath = "/usr/bin/gh"; }},
        {"gh path relative", [](auto& d) { d.ghPath = "gh"; }, {"The gh path must be a full path, starting with /."}},
        {"every text unreadable, in order",
         [](auto& d) {
             // All fields are broken at once to fix the order of messages: the unreadable numbers
             // come first, then the public address, the repositories and the gh path.
             d.port = "x", d.adminPort = "y", d.inviteHours = "z", d.maxChangedFiles = "w", d.maxChangedLines = "v";
             d.publicURL = "http://z.example", d.allowedRepositories = "-x", d.ghPath = "gh";
         },
         {SettingsDraft::portProblem, SettingsDraft::adminPortProblem, hoursProblem, filesWhole, linesWhole,
          "The public address must be an https address (your tunnel), not localhost.",
          "Not an owner or owner/repo: -x.", "The gh path must be a full path, starting with /."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new draft for each row keeps one row's edit from leaking into the next.
        SettingsDraft draft(base);
        test.edit(draft);
        // Every program counts as runnable here, so a full gh path is judged by its form alone.
        const auto outcome = draft.resolve(base, everythingRuns);
        if (test.messages.empty()) {
            ZORVConfig expected = base;
            // Calling an empty std::function would throw, hence the test before the call.
            if (test.expected) test.expected(expected);
            EXPECT_EQ(outcome, SettingsDraft::Outcome(SettingsDraft::Valid{expected}));
        } else {
            // The whole list is compared, so an extra, repeated or reordered message fails too.
            EXPECT_EQ(outcome, SettingsDraft::Outcome(SettingsDraft::Invalid{test.messages}));
        }
    }
}

TEST(SettingsDraft, AskedWhetherTheGhPathRunsOnlyForFullPaths) {
    std::vector<std::string> asked;
    // Notes each path it is asked about and answers no, which shows both whether the check was
    // made and with what text.
    const auto recording = [&](const std::string& path) {
        asked.push_back(path);
        return false;
    };
    SettingsDraft draft{ZORVConfig()};
    // A relative path is already refused for its form, and an empty one means that gh is to be
    // found automatically, so neither reaches the check.
    draft.ghPath = "gh";
    draft.resolve(ZORVConfig(), recording);
    draft.ghPath = "";
    draft.resolve(ZORVConfig(), recording);
    EXPECT_TRUE(asked.empty());

    draft.ghPath = " /opt/nothing/gh ";
    // A second problem is added to show that a bad port does not stop the gh check, and that the
    // gh message follows the port's.
    draft.port = "80";
    EXPECT_EQ(draft.resolve(ZORVConfig(), recording),
              SettingsDraft::Outcome(SettingsDraft::Invalid{{SettingsDraft::portProblem, noProgram}}));
    // The path is asked about once, with its surrounding spaces already trimmed.
    EXPECT_EQ(asked, std::vector<std::string>{"/opt/nothing/gh"});

    // With the port valid again, the missing program alone is enough to make the draft invalid.
    draft.port = "8787";
    EXPECT_EQ(draft.resolve(ZORVConfig(), nothingRuns), SettingsDraft::Outcome(SettingsDraft::Invalid{{noProgram}}));
}

TEST(SettingsDraft, IsExecutableFile) {
    const TemporaryFolder scratch("zorv-draft");
    const fs::path root = scratch.path();
    // The two files differ in their execute bits, and the link points at the runnable one.
    const fs::path program = root / "program", plain = root / "plain", link = root / "link";
    std::ofstream(program) << "#!/bin/sh\n";
    std::ofstream(plain) << "text\n";
    ::chmod(program.c_str(), 0755);
    ::chmod(plain.c_str(), 0644);
    fs::create_symlink(program, link);
    ::chmod(root.c_str(), 0755);

    EXPECT_TRUE(SettingsDraft::isExecutableFile(program));
    // A link is judged by the file it leads to.
    EXPECT_TRUE(SettingsDraft::isExecutableFile(link));
    EXPECT_FALSE(SettingsDraft::isExecutableFile(plain));
    EXPECT_FALSE(SettingsDraft::isExecutableFile(root));  // folders carry an x bit but are not programs
    EXPECT_FALSE(SettingsDraft::isExecutableFile(root / "missing"));
    EXPECT_FALSE(SettingsDraft::isExecutableFile(""));
}
