// The update script itself (packaging/update-zorv.sh), run as the app runs it, on real signed bundles.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "BundledScript.h"
#include "CodeRequirement.h"
#include "UpdateTestSupport.h"
#include "Versions.h"

using namespace zorv;
using namespace zorv::testing;

namespace {

// Every path and file content under a folder, to tell that nothing there changed.
QByteArray fingerprint(const QString& folder) {
    // Each entry is the relative path, the permission bits and, for a file, the SHA-256 of its
    // content. Hidden entries count too, so a leftover dot file shows. Modification times are left
    // out: rewriting a file with the same bytes and permissions goes unnoticed.
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString entry = QDir(folder).relativeFilePath(path) + " " + QString::number(int(info.permissions()));
        if (info.isFile()) entry += " " + QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
        entries << entry;
    }
    // QDirIterator promises no order, so two walks over the same tree are comparable only once
    // sorted.
    entries.sort();
    return entries.join('\n').toUtf8();
}

QString sha256Of(const QString& path) {
    return QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
}

// Gives each test a temporary folder with a signing key, an Applications folder holding a signed
// build 5, and room for release folders. The usual path is release, then zip, then stage, then
// swap; stage fills the staging folder and swap works from it.
class UpdateScript : public ::testing::Test {
protected:
    // Declared first because the initialisers below use it and members are initialised in
    // declaration order. Its destructor deletes all that the test left in it.
    QTemporaryDir folder;
    QString launches = folder.filePath("launches.log");
    SigningKey key = makeSigningKey(folder.path(), "release");
    QString applications = folder.filePath("Applications");
    QString installed;
    std::string requirement;

    void SetUp() override {
        QDir().mkpath(applications);
        installed = makeBundle(applications, "ZORV.app", 5, launches);
        // The stand-in executable lives beside the bundle only while it is made.
        QFile::remove(QDir(applications).filePath("ZORV.app.executable"));
        signBundle(installed, key);
        // Read from the signed bundle, so signing has to come first. Stage and swap both get this
        // string to check a release against.
        requirement = CodeRequirement::running(Bundle(installed));
    }

    QString installedScript() const { return QDir(installed).filePath("Contents/Resources/update-zorv.sh"); }
    QString stagingFolder() const { return folder.filePath("zorv-update-0A1B2C3D"); }

    // A release folder holding ZORV.app of `build`, made by `sign` (which may also alter it afterwards).
    QString release(int build, const std::function<void(const QString& app)>& sign) {
        // The counter gives each release its own folder, release-0, release-1 and so on, so one
        // test can hold several releases of the same build.
        const QString where = folder.filePath(QStringLiteral("release-%1").arg(releases++));
        QDir().mkpath(where);
        const QString app = makeBundle(where, "ZORV.app", build, launches);
        QFile::remove(QDir(where).filePath("ZORV.app.executable"));
        // Runs last, on the finished bundle, so whatever the callback changes after signBundle is
        // not covered by the signature.
        sign(app);
        return where;
    }

    QString zip(const QString& releaseFolder, const QStringList& extra = {}, bool keepLinks = false) {
        const QString zipPath = QDir(releaseFolder).filePath("ZORV.zip");
        // With -y zip stores a symbolic link as a link; without it, zip follows the link and
        // stores the content it points to. Running inside the release folder makes the entry names
        // start at ZORV.app.
        QStringList arguments = {keepLinks ? "-qry" : "-qr", zipPath, "ZORV.app"};
        runOrFail("zip", arguments + extra, releaseFolder);
        return zipPath;
    }

    // Runs the script inside the installed bundle, as opposed to swap, which runs the staged copy.
    // The default of 5 is the build SetUp installs.
    BundledScript::Result stage(const QString& zipPath, const QString& digest, std::int64_t installedBuild = 5) {
        return BundledScript::run(installedScript(), BundledScript::stageArguments(zipPath, digest.toStdString(),
                                                                                   stagingFolder(), requirement,
                                                                                   installedBuild));
    }

    // Stages a zip that must be refused and returns the script's reason. The digest passed is the
    // zip's real one, so the refusal has to come from a check other than the checksum. The staging
    // folder is emptied afterwards because the next call uses the same path.
    std::string stageFailure(const QString& zipPath) {
        const auto before = fingerprint(applications);
        const auto result = stage(zipPath, sha256Of(zipPath));
        EXPECT_NE(result.exitCode, 0) << result.output;
        EXPECT_EQ(fingerprint(applications), before) << "the installed app changed";
        QDir(stagingFolder()).removeRecursively();  // as the app does after a failed stage
        return BundledScript::failureReason(result.output, "Install failed");
    }

    // Runs the staged copy of the script, since the swap replaces the installed bundle and the
    // script inside it. The script first waits for the process waitPid to end.
    BundledScript::Result swap(qint64 waitPid) {
        return BundledScript::run(QDir(stagingFolder()).filePath("update-zorv.sh"),
                                  BundledScript::swapArguments(QDir(stagingFolder()).filePath("ZORV.app"), installed,
                                                               waitPid, requirement));
    }

    // Builds a new Bundle on each call; InstalledVersion::current() would describe the test
    // process and is read only once.
    std::optional<std::int64_t> installedBuild() const { return InstalledVersion(Bundle(installed).infoDictionary()).build; }

    // The relaunch is detached; its stand-in executable leaves a line behind.
    QString awaitLaunch() const {
        // Polls for up to 500 times 10 ms, about five seconds. If nothing launches, the result is
        // empty and the caller's comparison fails.
        for (int i = 0; i < 500 && readFile(launches).isEmpty(); ++i) QThread::msleep(10);
        return QString::fromUtf8(readFile(launches)).trimmed();
    }

    int releases = 0;
};

}  // namespace

TEST_F(UpdateScript, StagesAndSwapsInASignedNewerRelease) {
    const QString zipPath = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    // sha256Of gives lower-case hex, so the upper-case form shows that the script compares digests
    // regardless of case.
    const auto staged = stage(zipPath, sha256Of(zipPath).toUpper());
    ASSERT_EQ(staged.exitCode, 0) << staged.output;
    QStringList staging = QDir(stagingFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    staging.sort();
    EXPECT_EQ(staging, (QStringList{"ZORV.app", "update-zorv.sh"}));
    EXPECT_EQ(readFile(QDir(stagingFolder()).filePath("update-zorv.sh")), readFile(installedScript()));
    EXPECT_EQ(installedBuild(), 5);

    // The app is still running while the swap starts; the swap waits for it.
    QProcess app;
    app.start("sleep", {"0.4"});
    ASSERT_TRUE(app.waitForStarted());
    QElapsedTimer elapsed;
    elapsed.start();
    const auto swapped = swap(app.processId());
    // The process sleeps 400 ms but started slightly before the timer, so 50 ms of slack is
    // allowed. A swap that didn't wait would normally return sooner.
    EXPECT_GE(elapsed.elapsed(), 350);
    ASSERT_EQ(swapped.exitCode, 0) << swapped.output;
    app.waitForFinished();

    EXPECT_EQ(installedBuild(), 6);
    EXPECT_EQ(CodeRequirement::running(Bundle(installed)), requirement);
    EXPECT_FALSE(QFileInfo::exists(stagingFolder()));
    // The app must be alone here: no backup or half-copied bundle may stay beside it.
    EXPECT_EQ(QDir(applications).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"ZORV.app"});
    EXPECT_EQ(awaitLaunch(), "6 started");
}

TEST_F(UpdateScript, StageRefusesEachBadReleaseInItsOwnWordsAndLeavesTheAppAlone) {
    const SigningKey other = makeSigningKey(folder.path(), "other");
    // The inner lambda copies k because it runs after signedBy has returned.
    const auto signedBy = [&](const SigningKey& k) { return [&, k](const QString& app) { signBundle(app, k); }; };
    // The reason is the script's own wording and the summary is what UpdateFailure::from picks for
    // it, so rewording the script can break the match the owner's message depends on.
    struct Case {
        QString zip;
        std::string reason;
        std::string summary;
    };
    // The zips are all built here, before the first stage runs. Build 4 and build 5 are both tried
    // against the installed 5, as an equal build must be refused like an older one.
    const Case cases[] = {
        {zip(release(6, signedBy(other))), "signature check failed: ZORV.app is signed by another key",
         "The download isn't a signed ZORV release"},
        {zip(release(6, [](const QString& app) { signBundleAdHoc(app); })), "signature check failed: ZORV.app is signed ad-hoc",
         "The download isn't a signed ZORV release"},
        {zip(release(6, [](const QString&) {})), "signature check failed: ZORV.app is not signed",
         "The download isn't a signed ZORV release"},
        {zip(release(4, signedBy(key))), "build 4 is not newer than the installed build 5",
         "The download isn't newer than this build"},
        {zip(release(5, signedBy(key))), "build 5 is not newer than the installed build 5",
         "The download isn't newer than this build"},
        {zip(release(6,
                     [&](const QString& app) {
                         // Signing first and overwriting afterwards leaves a manifest that still
                         // lists the old content.
                         signBundle(app, key);
                         writeFile(QDir(app).filePath("Contents/MacOS/ZORV"), "#!/bin/sh\necho tampered\n");
                     })),
         "signature check failed: a file of ZORV.app does not match its manifest", "The download isn't a signed ZORV release"},
        {zip(release(6,
                     [&](const QString& app) {
                         // The signed files stay intact here; only the set of files differs, which
                         // is why the reason is another one.
                         signBundle(app, key);
                         writeFile(QDir(app).filePath("Contents/Resources/extra.sh"), "echo added\n");
                     })),
         "signature check failed: the files of ZORV.app differ from its manifest", "The download isn't a signed ZORV release"},
    };
    for (const Case& c : cases) {
        const std::string reason = stageFailure(c.zip);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(UpdateFailure::from(reason, "Install failed").summary, c.summary) << reason;
    }
    EXPECT_EQ(installedBuild(), 5);
    EXPECT_EQ(readFile(launches), "");
}

TEST_F(UpdateScript, StageRefusesAWrongDigestBeforeUnpacking) {
    const QString zipPath = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    const auto before = fingerprint(applications);
    // The three are a well-formed digest of the wrong value, the right digest one character short,
    // and text that isn't hex. The zip itself is a good release, so only the digest can cause the
    // refusal.
    for (const QString& digest : {QString(64, 'a'), sha256Of(zipPath).left(63), QString("not hex")}) {
        const auto result = stage(zipPath, digest);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(BundledScript::failureReason(result.output, "Install failed"), "checksum mismatch");
        // No app in the staging folder shows that unpacking was never reached.
        EXPECT_FALSE(QFileInfo::exists(QDir(stagingFolder()).filePath("ZORV.app")));
    }
    EXPECT_EQ(UpdateFailure::from("checksum mismatch", "Install failed").summary, "The download failed its checksum");
    EXPECT_EQ(fingerprint(applications), before);
}

TEST_F(UpdateScript, StageRefusesZipsHoldingMoreThanTheApp) {
    // This bundle is also unsigned, yet the reason names the link, so links are looked for before
    // the signature is checked.
    const QString links = release(6, [&](const QString& app) {
        QFile::link("/etc/passwd", QDir(app).filePath("Contents/Resources/link"));
    });
    // The true keeps the link as a link in the zip; otherwise zip would store the target's content
    // and there would be nothing to refuse.
    EXPECT_EQ(stageFailure(zip(links, {}, true)), "the download holds a symbolic link");

    // The app is properly signed and newer, leaving other.txt as the only ground for refusal.
    const QString beside = release(6, [&](const QString& app) { signBundle(app, key); });
    writeFile(QDir(beside).filePath("other.txt"), "hello\n");
    EXPECT_EQ(stageFailure(zip(beside, {"other.txt"})), "the download holds other.txt outside ZORV.app");

    const QString notZip = folder.filePath("ZORV.zip");
    writeFile(notZip, "not a zip");
    EXPECT_EQ(stageFailure(notZip), "the download is not a readable zip");
}

TEST_F(UpdateScript, SwapChecksAgainAndOnFailureKeepsAndRestartsTheInstalledApp) {
    const QString zipPath = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    ASSERT_EQ(stage(zipPath, sha256Of(zipPath)).exitCode, 0);
    // Altered between stage and swap.
    writeFile(QDir(stagingFolder()).filePath("ZORV.app/Contents/Info.plist"), "<plist><dict/></plist>\n");
    const auto before = fingerprint(applications);

    const auto result = swap(999'999'999);  // no such process: nothing to wait for
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(BundledScript::failureReason(result.output, "Install failed"),
              "signature check failed: a file of ZORV.app does not match its manifest");
    EXPECT_EQ(fingerprint(applications), before);
    // A failed swap cleans up after itself: the staging folder goes and the untouched build 5 is
    // started again, so the owner isn't left without a running app.
    EXPECT_FALSE(QFileInfo::exists(stagingFolder()));
    EXPECT_EQ(awaitLaunch(), "5 started");
}

TEST_F(UpdateScript, SwapRefusesATargetThatIsNoAppBundle) {
    const QString zipPath = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    ASSERT_EQ(stage(zipPath, sha256Of(zipPath)).exitCode, 0);
    // Calls the script directly because the swap helper fixes the target to the installed bundle;
    // here the target is the Applications folder around it.
    const auto result = BundledScript::run(
        QDir(stagingFolder()).filePath("update-zorv.sh"),
        BundledScript::swapArguments(QDir(stagingFolder()).filePath("ZORV.app"), applications, 999'999'999, requirement));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(BundledScript::failureReason(result.output, ""), "the target " + applications.toStdString() + " is not an app bundle");
    EXPECT_EQ(installedBuild(), 5);
}
