/*
 * Fetches version.json, the digest and the zip from an https test server and checks what
 * UpdateFeed accepts, refuses and says. The mode in the feed's path picks how the server answers,
 * such as plain, chunked, gzip or a fixed status, while put sets the files it serves. The server's
 * certificate is trusted through the fixture's own network manager, which is passed along with the
 * feed. await runs a coroutine to its end, so its exceptions surface in the test.
 */
#include "UpdateFeed.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "UpdateTestSupport.h"

using namespace zorv;
using namespace zorv::testing;

namespace {

// Only the shape matters: downloads succeed with this digest although it is not the digest of the
// zip, as the comparison is left to the script.
const std::string digest = std::string(64, 'a');

// version.json padded with spaces to exactly `size` bytes.
QByteArray versionJson(qsizetype size) {
    QByteArray json = R"({"build": 12, "commit": "0123456789"})";
    // Trailing spaces are legal JSON, so a padded file parses like the short one and size alone
    // decides. size must be at least the length of the literal.
    return json + QByteArray(size - json.size(), ' ');
}

class UpdateFeedTest : public ::testing::Test {
protected:
    FeedServer server;
    TrustingManager manager{server.certificate()};

    void SetUp() override { ASSERT_TRUE(server.running()); }

    QUrl feed(const QString& mode) { return UpdateFeed::validated(server.feed(mode)); }

    // The text the fetch of version.json threw, or "" when it succeeded.
    std::string latestError(const QString& mode) {
        try {
            await(UpdateFeed::latest(feed(mode), &manager));
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::string downloadError(const QString& mode) {
        try {
            const auto download = await(UpdateFeed::download(feed(mode), &manager));
            // A successful download leaves its folder to the caller, so it is removed here.
            QDir(QFileInfo(download.zip).absolutePath()).removeRecursively();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

}  // namespace

TEST(UpdateFeedValidated, AcceptsHttpsAddressesWithAHostOnly) {
    EXPECT_EQ(UpdateFeed::validated("https://example.org/feed"), QUrl("https://example.org/feed"));
    // Empty and absent addresses mean the same, a build without a feed, and get a different
    // message than a malformed address.
    for (const std::optional<std::string>& text : {std::optional<std::string>(""), std::optional<std::string>()}) {
        try {
            UpdateFeed::validated(text);
            ADD_FAILURE();
        } catch (const UpdateFeed::Invalid& e) {
            EXPECT_EQ(e.detail, "This build has no update feed (a local build)");
        }
    }
    // A missing host, a missing or different scheme and a leading space are refused alike; the
    // text is not trimmed first.
    for (const char* bad : {"http://example.org/feed", "https:///feed", "https://", "not a url", "example.org/feed",
                            "ftp://example.org/", " https://example.org/feed"}) {
        try {
            UpdateFeed::validated(std::string(bad));
            ADD_FAILURE() << bad;
        } catch (const UpdateFeed::Invalid& e) {
            EXPECT_EQ(e.detail, "The update feed must be an https address") << bad;
        }
    }
}

TEST(UpdateFeedValidated, PutsFilesUnderTheFeedsPath) {
    // The last path part stays, with or without a trailing slash: /a/b gives /a/b/version.json,
    // where resolving a relative link would give /a/version.json.
    EXPECT_EQ(UpdateFeed::fileURL(QUrl("https://example.org/a/b"), "version.json"),
              QUrl("https://example.org/a/b/version.json"));
    EXPECT_EQ(UpdateFeed::fileURL(QUrl("https://example.org/a/b/"), "ZORV.zip"),
              QUrl("https://example.org/a/b/ZORV.zip"));
    EXPECT_EQ(UpdateFeed::fileURL(QUrl("https://example.org"), "ZORV.zip.sha256"),
              QUrl("https://example.org/ZORV.zip.sha256"));
}

TEST_F(UpdateFeedTest, ReadsTheLatestRelease) {
    server.put("version.json", R"({"build": 12, "commit": "0123456789", "date": "today"})");
    for (const char* mode : {"plain", "chunked", "redirect"}) {
        EXPECT_EQ(await(UpdateFeed::latest(feed(mode), &manager)), (ReleaseVersion{12, "0123456789", "today"})) << mode;
    }
}

TEST_F(UpdateFeedTest, LimitIsExactToTheByteWhetherAnnouncedOrNot) {
    const std::string exceeds = "version.json exceeds the 65536 byte download limit";
    for (const char* mode : {"plain", "chunked"}) {
        // The limit itself is allowed: 65536 bytes pass and 65537 fail.
        server.put("version.json", versionJson(UpdateFeed::maxMetaBytes));
        EXPECT_EQ(latestError(mode), "") << mode;
        server.put("version.json", versionJson(UpdateFeed::maxMetaBytes + 1));
        EXPECT_EQ(latestError(mode), exceeds) << mode;
        // Far past the limit: refused by the announcement, or cut off while the bytes arrive.
        server.put("version.json", versionJson(8 * 1024 * 1024));
        EXPECT_EQ(latestError(mode), exceeds) << mode;
    }
}

TEST_F(UpdateFeedTest, AsksForTheBytesAsStoredSoTheLimitCountsWhatArrives) {
    // The server compresses whatever the request accepts; what arrives is then the file as it is.
    const std::string exceeds = "version.json exceeds the 65536 byte download limit";
    server.put("version.json", R"({"build": 12, "commit": "0123456789", "date": "today"})");
    EXPECT_EQ(await(UpdateFeed::latest(feed("gzip"), &manager)), (ReleaseVersion{12, "0123456789", "today"}));
    // Deflate shrinks data about 1000 to 1 at best, so 32 MiB of spaces could arrive as roughly 33
    // KB, under the limit. A limit counted on compressed bytes would then let the file through.
    for (const qsizetype size : {qsizetype(UpdateFeed::maxMetaBytes + 1), qsizetype(32 * 1024 * 1024)}) {
        server.put("version.json", versionJson(size));
        EXPECT_EQ(latestError("gzip"), exceeds) << size;
    }
}

TEST_F(UpdateFeedTest, RefusesAnswersOutside2xxNamingStatusAndFile) {
    server.put("version.json", R"({"build": 1})");
    EXPECT_EQ(latestError("status/404"), "the update feed returned 404 for version.json");
    EXPECT_EQ(latestError("status/304"), "the update feed returned 304 for version.json");
    EXPECT_EQ(latestError("status/500"), "the update feed returned 500 for version.json");
    EXPECT_EQ(latestError("plain/missing"), "the update feed returned 404 for version.json");
}

TEST_F(UpdateFeedTest, UnreadableVersionJsonIsADecodingError) {
    server.put("version.json", R"({"commit": "abc"})");
    EXPECT_EQ(latestError("plain"), "version.json has no \"build\"");
}

TEST_F(UpdateFeedTest, TrustsTheTestCertificateOnlyThroughItsOwnManager) {
    server.put("version.json", R"({"build": 1})");
    try {
        // No manager is passed, so the default one meets a certificate it has no reason to trust.
        await(UpdateFeed::latest(feed("plain")));
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const UpdateFeed::TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("SSL"), std::string::npos) << e.what();
    }
}

TEST_F(UpdateFeedTest, DownloadsDigestAndZipIntoAFreshFolder) {
    server.put("version.json", R"({"build": 12})");
    server.put("ZORV.zip.sha256", QByteArray::fromStdString(digest) + "  ZORV.zip\n");
    // 100000 bytes is past the 65536 byte limit of the small files, so the download shows that the
    // zip is not held to it.
    const QByteArray zip(100'000, 'z');
    server.put("ZORV.zip", zip);
    for (const char* mode : {"plain", "chunked"}) {
        const auto download = await(UpdateFeed::download(feed(mode), &manager));
        EXPECT_EQ(download.build, 12);
        EXPECT_EQ(download.sha256, digest);
        const QFileInfo file(download.zip);
        EXPECT_EQ(file.fileName(), "ZORV.zip");
        EXPECT_TRUE(file.absolutePath().startsWith(QDir::tempPath() + "/zorv-zip-"))
            << file.absolutePath().toStdString();
        // The prefix zorv-zip- is 9 characters long, so mid(9) leaves the UUID: 36 characters with
        // hyphens and without braces.
        const QString uuid = file.dir().dirName().mid(9);
        EXPECT_EQ(uuid.size(), 36);
        EXPECT_EQ(uuid, uuid.toUpper());
        EXPECT_EQ(readFile(download.zip), zip);
        QDir(file.absolutePath()).removeRecursively();
    }
}

TEST_F(UpdateFeedTest, ReadsTheDigestAsTheFirstTokenOfSixtyFourCharacters) {
    server.put("version.json", R"({"build": 12})");
    // Present in each case, so the digest file alone decides whether the download succeeds.
    server.put("ZORV.zip", "zip");
    struct Case {
        QByteArray file;
        bool readable;
    };
    // Tokens are separated by spaces and newlines, and leading separators are skipped. With a tab
    // the first token is the digest, the tab and ZORV.zip, 64 + 1 + 8 = 73 characters, and so is
    // refused.
    const Case cases[] = {
        {QByteArray::fromStdString(digest) + "  ZORV.zip\n", true},
        {"\n\n   " + QByteArray::fromStdString(digest) + "\n", true},
        {QByteArray(64, 'G'), true},  // the script, not the app, checks that it is hexadecimal
        {QByteArray(63, 'a') + "  ZORV.zip\n", false},
        {QByteArray(65, 'a'), false},
        {QByteArray::fromStdString(digest) + "\tZORV.zip", false},  // a tab does not separate tokens
        {"", false},
        {" \n \n", false},
    };
    for (const Case& c : cases) {
        server.put("ZORV.zip.sha256", c.file);
        EXPECT_EQ(downloadError("plain"), c.readable ? "" : "The feed's sha256 is unreadable") << c.file.toStdString();
    }
}

TEST_F(UpdateFeedTest, EachFileHasItsOwnStatusAndLimit) {
    server.put("version.json", R"({"build": 12})");
    server.put("ZORV.zip.sha256", QByteArray(UpdateFeed::maxMetaBytes + 1, 'a'));
    EXPECT_EQ(downloadError("chunked"), "ZORV.zip.sha256 exceeds the 65536 byte download limit");
    server.put("ZORV.zip.sha256", QByteArray::fromStdString(digest));
    // The digest is readable now, so the download gets as far as the zip and the error names that
    // file.
    QFile::remove(QDir(server.root()).filePath("ZORV.zip"));
    EXPECT_EQ(downloadError("plain"), "the update feed returned 404 for ZORV.zip");
}

TEST_F(UpdateFeedTest, AClosedPortCannotBeReached) {
    // Nothing is expected to listen on port 1, so the connection fails. The raw error text has to
    // contain what UpdateFailure::from looks for to give this summary.
    const QUrl closed("https://127.0.0.1:1/feed");
    try {
        await(UpdateFeed::latest(closed, &manager));
        ADD_FAILURE();
    } catch (const UpdateFeed::TransportError& e) {
        EXPECT_EQ(UpdateFailure::from(e.what(), "Update check failed").summary, "Couldn't reach the update server")
            << e.what();
    }
}
