#include "ZORVConfig.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace zorv;
namespace fs = std::filesystem;

namespace {

ZORVConfig with(const std::function<void(ZORVConfig&)>& change) {
    ZORVConfig config;
    change(config);
    return config;
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

mode_t modeOf(const fs::path& path) {
    struct stat info;
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

// --- Decoding ----------------------------------------------------------------------------------------

enum class Fails { no, decoding, invalid };

struct DecodeCase {
    std::string json;
    Fails fails;
    std::string key;  // the key named by the error
    ZORVConfig expected;
};

TEST(ZORVConfigDecoding, EachKeyByItsRule) {
    const DecodeCase cases[] = {
        {"{}", Fails::no, "", {}},
        {R"({"port": 9000})", Fails::no, "", with([](auto& c) { c.port = 9000; })},
        {R"({"future_key": [1, 2], "port": 9000.0})", Fails::no, "", with([](auto& c) { c.port = 9000; })},
        {R"({"port": null})", Fails::no, "", {}},
        {R"({"port": 80})", Fails::no, "", with([](auto& c) { c.port = 80; })},
        {R"({"port": 0})", Fails::no, "", with([](auto& c) { c.port = 0; })},
        {R"({"port": "9000"})", Fails::decoding, "port", {}},
        {R"({"port": 70000})", Fails::decoding, "port", {}},
        {R"({"port": 65536})", Fails::decoding, "port", {}},
        {R"({"port": -1})", Fails::decoding, "port", {}},
        {R"({"port": 2.5})", Fails::decoding, "port", {}},
        {R"({"port": true})", Fails::decoding, "port", {}},
        {R"({"admin_port": 65535})", Fails::no, "", with([](auto& c) { c.adminPort = 65535; })},
        {R"({"admin_port": null})", Fails::no, "", {}},
        {R"({"admin_port": 65536})", Fails::decoding, "admin_port", {}},
        {R"({"admin_port": [8788]})", Fails::decoding, "admin_port", {}},
        {R"({"admin_api": null})", Fails::no, "", {}},
        {R"({"admin_api": false})", Fails::no, "", with([](auto& c) { c.adminAPI = false; })},
        {R"({"admin_api": 0})", Fails::decoding, "admin_api", {}},
        {R"({"admin_api": "true"})", Fails::decoding, "admin_api", {}},
        {R"({"public_url": null})", Fails::no, "", {}},
        {R"({"public_url": "https:\/\/z.example/x"})", Fails::no, "",
         with([](auto& c) { c.publicURL = "https://z.example/x"; })},
        {R"({"public_url": "localhost"})", Fails::no, "", with([](auto& c) { c.publicURL = "localhost"; })},
        {R"({"public_url": 5})", Fails::decoding, "public_url", {}},
        {R"({"allowed_repositories": null})", Fails::no, "", {}},
        {R"({"allowed_repositories": ["octo", "a/b/c", ""]})", Fails::no, "", with([](auto& c) {
             c.allowedRepositories = {"octo", "a/b/c", ""};
         })},
        {R"({"allowed_repositories": "octo"})", Fails::decoding, "allowed_repositories", {}},
        {R"({"allowed_repositories": ["octo", null]})", Fails::decoding, "allowed_repositories", {}},
        {R"({"allowed_repositories": ["octo", 1]})", Fails::decoding, "allowed_repositories", {}},
        {R"({"invite_hours": null})", Fails::no, "", {}},
        {R"({"invite_hours": 0})", Fails::no, "", with([](auto& c) { c.inviteHours = 0; })},
        {R"({"invite_hours": -5})", Fails::no, "", with([](auto& c) { c.inviteHours = -5; })},
        {R"({"invite_hours": 10000})", Fails::no, "", with([](auto& c) { c.inviteHours = 10000; })},
        {R"({"invite_hours": 1.5})", Fails::decoding, "invite_hours", {}},
        {R"({"invite_hours": 1e30})", Fails::decoding, "invite_hours", {}},
        {R"({"invite_hours": 18446744073709551615})", Fails::decoding, "invite_hours", {}},
        {R"({"invite_hours": "48"})", Fails::decoding, "invite_hours", {}},
        {R"({"gh_path": null})", Fails::no, "", {}},
        {R"({"gh_path": "/usr/bin/gh"})", Fails::no, "", with([](auto& c) { c.ghPath = "/usr/bin/gh"; })},
        {R"({"gh_path": false})", Fails::decoding, "gh_path", {}},
        {R"({"max_changed_files": 1})", Fails::no, "", with([](auto& c) { c.maxChangedFiles = 1; })},
        {R"({"max_changed_files": 20.0})", Fails::no, "", with([](auto& c) { c.maxChangedFiles = 20; })},
        {R"({"max_changed_files": 0})", Fails::invalid, "max_changed_files", {}},
        {R"({"max_changed_files": -3})", Fails::invalid, "max_changed_files", {}},
        {R"({"max_changed_files": null})", Fails::invalid, "max_changed_files", {}},
        {R"({"max_changed_files": 2.5})", Fails::invalid, "max_changed_files", {}},
        {R"({"max_changed_files": "10"})", Fails::invalid, "max_changed_files", {}},
        {R"({"max_changed_lines": 12345})", Fails::no, "", with([](auto& c) { c.maxChangedLines = 12345; })},
        {R"({"max_changed_lines": 0})", Fails::invalid, "max_changed_lines", {}},
        {R"({"max_changed_lines": null})", Fails::invalid, "max_changed_lines", {}},
        {R"({"max_changed_lines": false})", Fails::invalid, "max_changed_lines", {}},
        // Keys are checked in a fixed order: the first fault decides.
        {R"({"max_changed_lines": 0, "max_changed_files": 0})", Fails::invalid, "max_changed_files", {}},
        {R"({"max_changed_files": 0, "port": "x"})", Fails::decoding, "port", {}},
        {R"({"gh_path": 1, "public_url": 1})", Fails::decoding, "public_url", {}},
        // The document as a whole.
        {"", Fails::decoding, "", {}},
        {"{", Fails::decoding, "", {}},
        {"[]", Fails::decoding, "", {}},
        {"null", Fails::decoding, "", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.json);
        switch (test.fails) {
        case Fails::no:
            EXPECT_EQ(ZORVConfig::decode(test.json), test.expected);
            break;
        case Fails::decoding:
            try {
                ZORVConfig::decode(test.json);
                ADD_FAILURE() << "decoded";
            } catch (const ZORVConfig::DecodingError& error) {
                EXPECT_EQ(error.key, test.key);
                EXPECT_NE(std::string(error.what()), "");
            }
            break;
        case Fails::invalid:
            try {
                ZORVConfig::decode(test.json);
                ADD_FAILURE() << "decoded";
            } catch (const ZORVConfig::Invalid& error) {
                EXPECT_EQ(error, ZORVConfig::Invalid(test.key));
            }
            break;
        }
    }
}

TEST(ZORVConfigDecoding, InvalidNamesItsKey) {
    EXPECT_EQ(ZORVConfig::Invalid("max_changed_files").description(),
              "max_changed_files in config.json must be a positive whole number.");
    EXPECT_STREQ(ZORVConfig::Invalid("max_changed_lines").what(),
                 "max_changed_lines in config.json must be a positive whole number.");
}

TEST(ZORVConfigEncoding, WritesAllNineKeysSortedAndPrettyWithSlashesEscaped) {
    EXPECT_EQ(ZORVConfig().encode(),
              "{\n"
              "  \"admin_api\": true,\n"
              "  \"admin_port\": 8788,\n"
              "  \"allowed_repositories\": [],\n"
              "  \"gh_path\": \"\",\n"
              "  \"invite_hours\": 48,\n"
              "  \"max_changed_files\": 10,\n"
              "  \"max_changed_lines\": 3000,\n"
              "  \"port\": 8787,\n"
              "  \"public_url\": \"\"\n"
              "}");

    const ZORVConfig config = with([](auto& c) {
        c.port = 9000;
        c.adminAPI = false;
        c.publicURL = "https://z.example/zorv";
        c.allowedRepositories = {"octo/widgets", "Acme"};
        c.inviteHours = 0;
        c.ghPath = "/usr/bin/gh";
        c.maxChangedLines = 1;
    });
    const std::string text = config.encode();
    EXPECT_NE(text.find(R"("public_url": "https:\/\/z.example\/zorv")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"allowed_repositories\": [\n    \"octo\\/widgets\",\n    \"Acme\"\n  ]"), std::string::npos)
        << text;
    EXPECT_EQ(ZORVConfig::decode(text), config);
}

TEST(ZORVConfigEncoding, RefusesTextThatIsNotUTF8) {
    const ZORVConfig config = with([](auto& c) { c.allowedRepositories = {"ok", "bad\xFF"}; });
    try {
        (void)config.encode();
        ADD_FAILURE() << "encoded";
    } catch (const ZORVConfig::EncodingError& error) {
        EXPECT_EQ(error.key, "allowed_repositories");
    }
}

// --- Derived values ----------------------------------------------------------------------------------

TEST(ZORVConfig, DefaultsAndDerivedLimits) {
    const ZORVConfig config;
    EXPECT_EQ(config.port, 8787);
    EXPECT_EQ(config.adminPort, 8788);
    EXPECT_TRUE(config.adminAPI);
    EXPECT_EQ(config.publicURL, "");
    EXPECT_TRUE(config.allowedRepositories.empty());
    EXPECT_EQ(config.inviteHours, 48);
    EXPECT_EQ(config.ghPath, "");
    EXPECT_EQ(config.sizeLimits(), (SizeLimits{10, 3000}));
    EXPECT_EQ(with([](auto& c) { c.maxChangedFiles = 3, c.maxChangedLines = 7; }).sizeLimits(), (SizeLimits{3, 7}));
    EXPECT_TRUE(config.problems().empty());
}

TEST(ZORVConfig, InviteLifetimeClampsTheHours) {
    const std::pair<std::int64_t, double> cases[] = {{48, 48 * 3600.0}, {0, 3600.0},         {-7, 3600.0},
                                                     {1, 3600.0},       {720, 720 * 3600.0}, {10000, 720 * 3600.0}};
    for (const auto& [hours, seconds] : cases)
        EXPECT_EQ(with([h = hours](auto& c) { c.inviteHours = h; }).inviteLifetime().count(), seconds) << hours;
}

TEST(ZORVConfig, InviteURL) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://zorv.example.com", "https://zorv.example.com"},
        {"https://zorv.example.com///", "https://zorv.example.com"},
        {" https://zorv.example.com/ \n", "https://zorv.example.com"},
        {"https://zorv.example.com/api/zorv/", "https://zorv.example.com/api/zorv"},
        {"https://zorv.example.com:8443", "https://zorv.example.com:8443"},
        {"https://Zorv.Example.com/Path", "https://Zorv.Example.com/Path"},
        {"https://[2001:db8::1]:443/", "https://[2001:db8::1]:443"},
        {"https://a.example/x-y_z~.%41!*+,;=:@", "https://a.example/x-y_z~.%41!*+,;=:@"},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"https:///zorv", std::nullopt},
        {"https://:443/", std::nullopt},
        {"https:zorv.example.com", std::nullopt},
        {"zorv.example.com", std::nullopt},
        {"HTTPS://zorv.example.com", std::nullopt},
        {"Https://zorv.example.com", std::nullopt},
        {"http://zorv.example.com", std::nullopt},
        {"https://localhost", std::nullopt},
        {"https://LocalHost:8787", std::nullopt},
        {"https://127.0.0.1", std::nullopt},
        {"https://127.0.0.1:8787/x", std::nullopt},
        {"https://[::1]", std::nullopt},
        {"https://[::1]:8787", std::nullopt},
        {"https://loc%61lhost", std::nullopt},
        {"https://zorv.example.com?a=1", std::nullopt},
        {"https://zorv.example.com/?", std::nullopt},
        {"https://zorv.example.com/#top", std::nullopt},
        {"https://zorv.example.com#", std::nullopt},
        {"https://me@zorv.example.com", std::nullopt},
        {"https://me:secret@zorv.example.com", std::nullopt},
        {"https://@zorv.example.com", std::nullopt},
        {"https://zorv.example.com:https", std::nullopt},
        {"https://[zorv]/", std::nullopt},
        {"https://zorv.example.com/%zz", std::nullopt},
        {"https://zorv.example.com/<x>", std::nullopt},
        {"\thttps://zorv.example.com", std::nullopt},
        {"https://zorv.example.com/a b", std::nullopt},
        {"https://zorv.example.com/\xC3\xA9", std::nullopt},
        {"https://zorv.example.com/'", std::nullopt},
        {"https://zorv.example.com/\"", std::nullopt},
        {"https://zorv.example.com/\\", std::nullopt},
        {"https://zorv.example.com/`", std::nullopt},
        {"https://zorv.example.com/$x", std::nullopt},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(with([a = address](auto& c) { c.publicURL = a; }).inviteURL(), expected) << address;
}

TEST(ZORVConfig, ProblemsInTheirOrder) {
    const ZORVConfig everything = with([](auto& c) {
        c.port = 80;
        c.adminPort = 80;
        c.publicURL = "http://zorv.example.com";
        c.inviteHours = 0;
        c.maxChangedFiles = 0;
        c.maxChangedLines = -1;
        c.allowedRepositories = {"a/b/c", "octo", "-x", "a/b/c"};
        c.ghPath = "gh";
    });
    EXPECT_EQ(everything.problems(), (std::vector<std::string>{
                                         "The API port must be between 1024 and 65535.",
                                         "The admin port must be between 1024 and 65535.",
                                         "The API port and the admin port must differ.",
                                         "The public address must be an https address (your tunnel), not localhost.",
                                         "Invites must stay valid between 1 and 720 hours.",
                                         "The most changed files must be at least 1.",
                                         "The most changed lines must be at least 1.",
                                         "Not an owner or owner/repo: a/b/c, -x, a/b/c.",
                                         "The gh path must be a full path, starting with /.",
                                     }));

    const std::pair<ZORVConfig, std::vector<std::string>> cases[] = {
        // With the admin API off its port is not looked at.
        {with([](auto& c) { c.adminAPI = false, c.adminPort = 8787; }), {}},
        {with([](auto& c) { c.adminAPI = false, c.adminPort = 80; }), {}},
        {with([](auto& c) { c.adminPort = 8787; }), {"The API port and the admin port must differ."}},
        {with([](auto& c) { c.port = 1024, c.adminPort = 65535; }), {}},
        {with([](auto& c) { c.publicURL = " \n\xC2\xA0"; }), {}},
        {with([](auto& c) { c.publicURL = "https://zorv.example.com/ "; }), {}},
        {with([](auto& c) { c.inviteHours = 720; }), {}},
        {with([](auto& c) { c.inviteHours = 721; }), {"Invites must stay valid between 1 and 720 hours."}},
        {with([](auto& c) {
             c.allowedRepositories = {"Octo", "octo/Widgets.js"};
         }),
         {}},
        {with([](auto& c) { c.allowedRepositories = {""}; }), {"Not an owner or owner/repo: ."}},
        {with([](auto& c) { c.ghPath = "/usr/bin/gh"; }), {}},
        {with([](auto& c) { c.ghPath = " /usr/bin/gh"; }), {"The gh path must be a full path, starting with /."}},
    };
    for (const auto& [config, expected] : cases) EXPECT_EQ(config.problems(), expected) << config.encode();
}

TEST(ZORVConfig, RepositoryEntries) {
    const std::pair<std::string, bool> cases[] = {
        {"acme", true},
        {"acme/tool", true},
        {"Acme-1/tool.js_x-y", true},
        {"a--", true},
        {"", false},
        {"acme/", false},
        {"/tool", false},
        {"acme/tool/x", false},
        {"acme//tool", false},
        {"-acme", false},
        {"acme/-tool", false},
        {"acme/.", false},
        {"acme/..", false},
        {"acme/...", true},
        {" acme", false},
        {"acme_x", false},
        {std::string(39, 'a'), true},
        {std::string(40, 'a'), false},
        {"a/" + std::string(100, 'r'), true},
        {"a/" + std::string(101, 'r'), false},
    };
    for (const auto& [entry, valid] : cases) EXPECT_EQ(ZORVConfig::isValidRepositoryEntry(entry), valid) << entry;
}

TEST(ZORVConfig, RepositoryList) {
    using List = std::vector<std::string>;
    const std::pair<std::string, List> cases[] = {
        {"Acme/Tool, acme/tool\nOther", {"Acme/Tool", "Other"}},
        {"", {}},
        {" ,\n,\t, ", {}},
        {"a\xC2\xA0"
         "b\xE2\x80\xA8"
         "c\xE3\x80\x80"
         "d\xC2\x85"
         "e\re\xE2\x80\x83"
         "f",
         {"a", "b", "c", "d", "e", "f"}},
        // Characters whose UTF-8 holds the byte of a white-space code are not white space.
        {"\xC3\x85x,\xC3\xA0y", {"\xC3\x85x", "\xC3\xA0y"}},
        {"a\xA0"
         "b",
         {"a\xA0"
          "b"}},
        {"-x a/b/c -x", {"-x", "a/b/c"}},
        // Letter case beyond A to Z: the first spelling stays, in any alphabet.
        {"\xC3\x84rger \xC3\xA4rger \xC3\x84RGER", {"\xC3\x84rger"}},
        {"\xCE\xA3\xCE\x91 \xCF\x83\xCE\xB1", {"\xCE\xA3\xCE\x91"}},
        {"\xC4\xB0x ix", {"\xC4\xB0x", "ix"}},
        {"a\xFF a\xFF A\xFF a\xFE", {"a\xFF", "a\xFE"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ZORVConfig::repositoryList(text), expected) << text;
}

TEST(ZORVConfig, NeedsRelaunch) {
    const ZORVConfig launched;
    const std::pair<ZORVConfig, bool> cases[] = {
        {launched, false},
        {with([](auto& c) { c.port = 9000; }), true},
        {with([](auto& c) { c.adminAPI = false; }), true},
        {with([](auto& c) { c.adminPort = 9001; }), true},
        {with([](auto& c) { c.ghPath = "/usr/bin/gh"; }), true},
        {with([](auto& c) { c.publicURL = "https://z.example", c.inviteHours = 2, c.maxChangedFiles = 1; }), false},
        {with([](auto& c) { c.maxChangedLines = 1, c.allowedRepositories = {"octo"}; }), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].first.needsRelaunch(launched), cases[i].second) << i;

    // An admin port that changed while the admin API stays off does not matter.
    const ZORVConfig off = with([](auto& c) { c.adminAPI = false; });
    EXPECT_FALSE(with([](auto& c) { c.adminAPI = false, c.adminPort = 9001; }).needsRelaunch(off));
}

// --- Files -------------------------------------------------------------------------------------------

class ZORVConfigFile : public ::testing::Test {
protected:
    // The mode a new file gets here when nobody asks for another.
    mode_t defaultFileMode() {
        const fs::path probe = root / "probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ::close(fd);
        const mode_t mode = modeOf(probe);
        fs::remove(probe);
        return mode;
    }

    const TemporaryFolder scratch_{"zorv-config"};
    const fs::path root = scratch_.path();
};

TEST_F(ZORVConfigFile, LoadWritesTheDefaultsWhenNothingIsThere) {
    const fs::path file = root / "support" / "ZORV" / "config.json";
    EXPECT_EQ(ZORVConfig::load(file), ZORVConfig());
    EXPECT_EQ(readFile(file), ZORVConfig().encode());
    EXPECT_EQ(modeOf(file), defaultFileMode());
    EXPECT_EQ(modeOf(root / "support"), 0700u);
    EXPECT_EQ(modeOf(root / "support" / "ZORV"), 0700u);
    EXPECT_EQ(ZORVConfig::load(file), ZORVConfig());
}

TEST_F(ZORVConfigFile, LoadReadsWhatIsThereAndLeavesIt) {
    const fs::path file = root / "config.json";
    write(file, R"({"port": 9000})");
    EXPECT_EQ(ZORVConfig::load(file), with([](auto& c) { c.port = 9000; }));
    EXPECT_EQ(readFile(file), R"({"port": 9000})");
}

TEST_F(ZORVConfigFile, LoadNeverReplacesAFileItCannotRead) {
    const fs::path file = root / "config.json";
    const std::string bad[] = {"", "{\"port\": 90", R"({"port": "9000"})", R"({"max_changed_files": 0})", "[]"};
    for (const auto& text : bad) {
        write(file, text);
        EXPECT_ANY_THROW(ZORVConfig::load(file)) << text;
        EXPECT_EQ(readFile(file), text);
    }
    EXPECT_THROW(ZORVConfig::load(file), ZORVConfig::DecodingError);
    write(file, R"({"max_changed_lines": null})");
    EXPECT_THROW(ZORVConfig::load(file), ZORVConfig::Invalid);
    fs::remove(file);

    // A folder in its place cannot be read.
    fs::create_directory(file);
    EXPECT_THROW(ZORVConfig::load(file), ZORVConfig::FileError);
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);

    // Nor can a link to nowhere, and the link stays.
    fs::create_symlink(root / "elsewhere.json", file);
    try {
        ZORVConfig::load(file);
        ADD_FAILURE() << "loaded";
    } catch (const ZORVConfig::FileError& error) {
        EXPECT_EQ(error.code, std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path, file);
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(root / "elsewhere.json"));
}

TEST_F(ZORVConfigFile, SaveReplacesTheFileWhole) {
    const fs::path file = root / "config.json";
    write(file, "old");
    ::chmod(root.c_str(), 0755);
    const ZORVConfig config =
        with([](auto& c) { c.publicURL = "https://z.example", c.allowedRepositories = {"octo"}; });
    config.save(file);
    EXPECT_EQ(ZORVConfig::load(file), config);
    EXPECT_EQ(readFile(file), config.encode());
    EXPECT_EQ(modeOf(root), 0755u) << "an existing folder keeps its mode";
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(root)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{"config.json"}) << "no temporary file is left";
}

TEST_F(ZORVConfigFile, SaveFailsWhereTheFolderCannotBe) {
    write(root / "plain", "keep");
    try {
        ZORVConfig().save(root / "plain" / "config.json");
        ADD_FAILURE() << "saved";
    } catch (const ZORVConfig::FileError& error) {
        EXPECT_EQ(error.code, std::errc::not_a_directory);
    }
    EXPECT_EQ(readFile(root / "plain"), "keep");
    // The same failure reaches the caller of load when the defaults cannot be written.
    EXPECT_THROW(ZORVConfig::load(root / "plain" / "sub" / "config.json"), ZORVConfig::FileError);
}
