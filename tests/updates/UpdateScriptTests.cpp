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
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Paths are relative to folder and permissions are included, so a changed mode shows as
        // well as changed content.
        QString entry = QDir(folder).relativeFilePath(path) + " " + QString::number(int(info.permissions()));
        if (info.isFile()) entry += " " + QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
        entries << entry;
    }
    // The iterator promises no order, so without sorting two unchanged folders could compare as
    // different.
    entries.sort();
    return entries.join('\n').toUtf8();
}

QString sha256Of(const QString& path) {
    return QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
}

// Sets up an installed build 5 signed with the release key, then drives the real script through
// its two steps. stage checks a zip and unpacks it into the staging folder, and swap, run from the
// copy of the script left there, puts the staged app in place of the installed one. Started apps
// write to launches, which is how a relaunch is seen. folder comes first because other members
// take their paths from it.
class UpdateScript : public ::testing::Test {
protected:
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
        requirement = CodeRequirement::running(Bundle(installed));
    }

    // Stage runs the installed app's script, while swap runs the staged copy, so the running
    // script does not lie in the bundle being replaced.
    QString installedScript() const { return QDir(installed).filePath("Contents/Resources/update-zorv.sh"); }
    QString stagingFolder() const { return folder.filePath("zorv-update-0A1B2C3D"); }

    // A release folder holding ZORV.app of `build`, made by `sign` (which may also alter it afterwards).
    QString release(int build, const std::function<void(const QString& app)>& sign) {
        const QString where = folder.filePath(QStringLiteral("release-%1").arg(releases++));
        QDir().mkpath(where);
        const QString app = makeBundle(where, "ZORV.app", build, launches);
        QFile::remove(QDir(where).filePath("ZORV.app.executable"));
        // Runs after the bundle is complete and may sign first and then alter files, which gives a
        // release whose signature no longer fits.
        sign(app);
        return where;
    }

    QString zip(const QString& releaseFolder, const QStringList& extra = {}, bool keepLinks = false) {
        const QString zipPath = QDir(releaseFolder).filePath("ZORV.zip");
        // -y stores symbolic links as links; without it zip follows them and stores the content
        // they point to. extra names further files, relative to the release folder.
        QStringList arguments = {keepLinks ? "-qry" : "-qr", zipPath, "ZORV.app"};
        runOrFail("zip", arguments + extra, releaseFolder);
        return zipPath;
    }

    // Adds to the zip (or makes it) an entry that unzip makes a symbolic link of although zipinfo, which
    // shows links only for some of the systems a zip entry may name, does not mark it as one.
    void addHiddenLink(const QString& zipPath, const QString& name, const QString& target) {
        // The upper 16 bits of external_attr carry the Unix mode, here that of a link, and the
        // entry's data is the link's target. Mode 'a' creates a zip that does not exist yet.
        runOrFail("python3", {"-c",
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                              "    entry = zipfile.ZipInfo(sys.argv[2])\n"
                              "    entry.create_system = 2\n"  // VMS
                              "    entry.external_attr = 0o120777 << 16\n"
                              "    z.writestr(entry, sys.argv[3])\n",
                              zipPath, name, target});
    }

    // Rewrites the size the central directory lists for `entry` so that the listed sizes add up to
    // `total`; the entry's data and its local header stay as they are.
    void listTotalSize(const QString& zipPath, const QString& entry, qint64 total) {
        // The end record, found from the back of the file, gives the number of entries and where
        // the central directory starts. A record there has 46 fixed bytes, with the unpacked size
        // at 24 and the lengths of name, extra field and comment from 28, which lead to the next
        // record. If the other entries add up to 5000, the chosen one is listed as total - 5000.
        // That has to fit in 32 unsigned bits, or pack_into fails.
        runOrFail("python3", {"-c",
                              "import struct, sys, zipfile\n"
                              "path, name, total = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
                              "with zipfile.ZipFile(path) as z:\n"
                              "    others = sum(i.file_size for i in z.infolist() if i.filename != name)\n"
                              "data = bytearray(open(path, 'rb').read())\n"
                              "end = data.rfind(b'PK\\x05\\x06')\n"
                              "count, _, at = struct.unpack_from('<HII', data, end + 10)\n"
                              "for _ in range(count):\n"
                              "    n, m, k = struct.unpack_from('<HHH', data, at + 28)\n"
                              "    if data[at + 46:at + 46 + n].decode() == name:\n"
                              "        struct.pack_into('<I', data, at + 24, total - others)\n"
                              "    at += 46 + n + m + k\n"
                              "open(path, 'wb').write(data)\n",
                              zipPath, entry, QString::number(total)});
    }

    // Adds empty files under ZORV.app/Contents/Resources/many/ until the zip holds `entries` entries.
    void padEntries(const QString& zipPath, int entries) {
        // Folders count as entries too. A zip with 20 entries padded to 10001 gets 9981 more; one
        // that already has enough stays as it is.
        runOrFail("python3", {"-c",
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                              "    for i in range(int(sys.argv[2]) - len(z.infolist())):\n"
                              "        z.writestr(f'ZORV.app/Contents/Resources/many/{i}', b'')\n",
                              zipPath, QString::number(entries)});
    }

    BundledScript::Result stage(const QString& zipPath, const QString& digest, std::int64_t installedBuild = 5) {
        return BundledScript::run(
            installedScript(),
            BundledScript::stageArguments(zipPath, digest.toStdString(), stagingFolder(), requirement, installedBuild));
    }

    // Stages a zip that must be refused and returns the reason. The digest is that of the zip
    // itself, so the checksum passes and another check has to object. The expectations here do not
    // stop the test, so a wrongly accepted zip still returns a text to compare.
    std::string stageFailure(const QString& zipPath) {
        const auto before = fingerprint(applications);
        const auto result = stage(zipPath, sha256Of(zipPath));
        EXPECT_NE(result.exitCode, 0) << result.output;
        EXPECT_EQ(fingerprint(applications), before) << "the installed app changed";
        QDir(stagingFolder()).removeRecursively();  // as the app does after a failed stage
        return BundledScript::failureReason(result.output, "Install failed");
    }

    // Needs a successful stage before it, which leaves both the app and the script in the staging
    // folder. The script waits for waitPid to end before it replaces the app.
    BundledScript::Result swap(qint64 waitPid) {
        return BundledScript::run(
            QDir(stagingFolder()).filePath("update-zorv.sh"),
            BundledScript::swapArguments(QDir(stagingFolder()).filePath("ZORV.app"), installed, waitPid, requirement));
    }

    std::optional<std::int64_t> installedBuild() const {
        return InstalledVersion(Bundle(installed).infoDictionary()).build;
    }

    // The relaunch is detached; its stand-in executable leaves a line behind.
    QString awaitLaunch() const {
        // Waits up to 500 times 10 ms, about 5 seconds. If nothing was started the result is an
        // empty string.
        for (int i = 0; i < 500 && readFile(launches).isEmpty(); ++i) QThread::msleep(10);
        return QString::fromUtf8(readFile(launches)).trimmed();
    }

    int releases = 0;
};

}  // namespace

TEST_F(UpdateScript, StagesAndSwapsInASignedNewerRelease) {
    const QString zipPath = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    // The digest is given in upper case here and in lower case elsewhere; both are accepted.
    const auto staged = stage(zipPath, sha256Of(zipPath).toUpper());
    ASSERT_EQ(staged.exitCode, 0) << staged.output;
    // Hidden entries are listed too, so a forgotten temporary file would show.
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
    // The timer starts a moment after sleep does, so slightly less than its 400 ms is left to
    // wait; 350 leaves room for that.
    EXPECT_GE(elapsed.elapsed(), 350);
    ASSERT_EQ(swapped.exitCode, 0) << swapped.output;
    app.waitForFinished();

    EXPECT_EQ(installedBuild(), 6);
    EXPECT_EQ(CodeRequirement::running(Bundle(installed)), requirement);
    EXPECT_FALSE(QFileInfo::exists(stagingFolder()));
    // No backup or half-copied bundle may stay beside the app.
    EXPECT_EQ(QDir(applications).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"ZORV.app"});
    EXPECT_EQ(awaitLaunch(), "6 started");
    // No shell of the swap waits for the new app (holding the update log, naming the requirement).
    const QByteArray parent = readFile(launches + ".parent");
    EXPECT_FALSE(parent.contains("update-zorv.sh")) << parent.toStdString();
}

TEST_F(UpdateScript, StageRefusesEachBadReleaseInItsOwnWordsAndLeavesTheAppAlone) {
    const SigningKey other = makeSigningKey(folder.path(), "other");
    const auto signedBy = [&](const SigningKey& k) { return [&, k](const QString& app) { signBundle(app, k); }; };
    struct Case {
        QString zip;
        std::string reason;
        std::string summary;
    };
    // The zips are all built before the first one is staged. Builds 4 and 5 are signed with the
    // right key, so the version check alone refuses them: 5 against 5 shows that equal is not
    // newer.
    const Case cases[] = {
        {zip(release(6, signedBy(other))), "signature check failed: ZORV.app is signed by another key",
         "The download isn't a signed ZORV release"},
        {zip(release(6, [](const QString& app) { signBundleAdHoc(app); })),
         "signature check failed: ZORV.app is signed ad-hoc", "The download isn't a signed ZORV release"},
        {zip(release(6, [](const QString&) {})), "signature check failed: ZORV.app is not signed",
         "The download isn't a signed ZORV release"},
        {zip(release(4, signedBy(key))), "build 4 is not newer than the installed build 5",
         "The download isn't newer than this build"},
        {zip(release(5, signedBy(key))), "build 5 is not newer than the installed build 5",
         "The download isn't newer than this build"},
        {zip(release(6,
                     [&](const QString& app) {
                         // Signing first records the original content in the manifest, so the
                         // later write makes this file differ from its record.
                         signBundle(app, key);
                         writeFile(QDir(app).filePath("Contents/MacOS/ZORV"), "#!/bin/sh\necho tampered\n");
                     })),
         "signature check failed: a file of ZORV.app does not match its manifest",
         "The download isn't a signed ZORV release"},
        {zip(release(6,
                     [&](const QString& app) {
                         signBundle(app, key);
                         writeFile(QDir(app).filePath("Contents/Resources/extra.sh"), "echo added\n");
                     })),
         "signature check failed: the files of ZORV.app differ from its manifest",
         "The download isn't a signed ZORV release"},
        // Beside the signature's own files, where the manifest does not look.
        {zip(release(6,
                     [&](const QString& app) {
                         signBundle(app, key);
                         writeFile(QDir(app).filePath("Contents/_CodeSignature/extra.sh"), "echo unsigned\n");
                     })),
         "signature check failed: the files of ZORV.app differ from its manifest",
         "The download isn't a signed ZORV release"},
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
    // A well-formed but wrong digest, one a character short and one that is not hexadecimal end in
    // the same message, so the caller has one case to handle.
    for (const QString& digest : {QString(64, 'a'), sha256Of(zipPath).left(63), QString("not hex")}) {
        const auto result = stage(zipPath, digest);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(BundledScript::failureReason(result.output, "Install failed"), "checksum mismatch");
        EXPECT_FALSE(QFileInfo::exists(QDir(stagingFolder()).filePath("ZORV.app")));
    }
    EXPECT_EQ(UpdateFailure::from("checksum mismatch", "Install failed").summary, "The download failed its checksum");
    EXPECT_EQ(fingerprint(applications), before);
}

TEST_F(UpdateScript, StageRefusesZipsHoldingMoreThanTheApp) {
    // The bundle is not signed, yet the link is what is reported: the contents of the zip are
    // checked before the signature. The third argument of zip is needed, or the zip would hold a
    // plain copy of the target.
    const QString links = release(
        6, [&](const QString& app) { QFile::link("/etc/passwd", QDir(app).filePath("Contents/Resources/link")); });
    EXPECT_EQ(stageFailure(zip(links, {}, true)), "the download holds a symbolic link");

    const QString beside = release(6, [&](const QString& app) { signBundle(app, key); });
    writeFile(QDir(beside).filePath("other.txt"), "hello\n");
    EXPECT_EQ(stageFailure(zip(beside, {"other.txt"})), "the download holds other.txt outside ZORV.app");

    // unzip makes these links; nothing may follow them, not even to set modes.
    const QString hidden = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    addHiddenLink(hidden, "ZORV.app/Contents/Resources/link", "/etc/passwd");
    EXPECT_EQ(stageFailure(hidden), "the download holds a symbolic link");
    const QString onlyLink = folder.filePath("only-link.zip");
    // The sole entry is a link named ZORV.app that points at the installed app, so following it
    // would act on that app; the fingerprint in stageFailure would show a change.
    addHiddenLink(onlyLink, "ZORV.app", installed);
    EXPECT_EQ(stageFailure(onlyLink), "the download holds a symbolic link");

    const QString notZip = folder.filePath("ZORV.zip");
    writeFile(notZip, "not a zip");
    EXPECT_EQ(stageFailure(notZip), "the download is not a readable zip");
}

TEST_F(UpdateScript, StageRefusesAZipPastItsUnpackBoundsBeforeUnpackingAnything) {
    // 1 GiB is 1073741824 bytes; that total is allowed and one more is not. The larger total
    // below, 0xF0000000, is 4026531840, above the signed 32-bit maximum of 2147483647, so a sum
    // kept in 32 signed bits would go negative and seem small.
    constexpr qint64 bound = qint64(1) << 30;
    const auto signedZip = [&] { return zip(release(6, [&](const QString& app) { signBundle(app, key); })); };
    const auto unpackedNothing = [&] { return !QFileInfo::exists(QDir(stagingFolder()).filePath("ZORV.app")); };

    // Listed sizes only: a few bytes of data that claim to unpack to gigabytes.
    for (const qint64 total : {bound + 1, qint64(0xF0000000)}) {
        const QString listed = signedZip();
        listTotalSize(listed, "ZORV.app/Contents/Info.plist", total);
        // stageFailure would remove the staging folder before it can be looked at, so stage is
        // called directly and the folder removed afterwards.
        const auto result = stage(listed, sha256Of(listed));
        EXPECT_EQ(BundledScript::failureReason(result.output, ""), "the download unpacks to more than 1 GiB") << total;
        EXPECT_TRUE(unpackedNothing()) << total;
        QDir(stagingFolder()).removeRecursively();
    }
    const QString atBound = signedZip();
    // At the bound staging goes through although the plist really holds far less than the listing
    // says, so the listed size serves the bound check and a mismatch with the data is no reason to
    // refuse.
    listTotalSize(atBound, "ZORV.app/Contents/Info.plist", bound);
    const auto staged = stage(atBound, sha256Of(atBound));
    EXPECT_EQ(staged.exitCode, 0) << staged.output;
    QDir(stagingFolder()).removeRecursively();

    const QString many = signedZip();
    padEntries(many, 10'001);
    const auto result = stage(many, sha256Of(many));
    EXPECT_EQ(BundledScript::failureReason(result.output, ""), "the download holds more than 10000 entries");
    EXPECT_TRUE(unpackedNothing());
    QDir(stagingFolder()).removeRecursively();
    // As many as allowed are unpacked; the files the signature does not name are what fails then.
    const QString allowed = signedZip();
    // 10000 passes the count, so the refusal comes from a later step; 10001 above never got there.
    padEntries(allowed, 10'000);
    EXPECT_EQ(stageFailure(allowed), "signature check failed: the files of ZORV.app differ from its manifest");
}

TEST_F(UpdateScript, TheInstalledAppTakesNoWritePermissionForOthersFromTheZip) {
    // The signature covers what the files hold, not their modes, which the zip carries as it likes.
    const QString zipPath = zip(release(6, [&](const QString& app) {
        signBundle(app, key);
        const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
                         QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        for (const char* path : {"", "/Contents", "/Contents/MacOS", "/Contents/MacOS/ZORV"})
            QFile::setPermissions(app + path, all);
        // This gives 0466, with no write permission for the owner, so the plist shows that an
        // installed file gains owner write as well as losing it for others.
        QFile::setPermissions(app + "/Contents/Info.plist", QFile::ReadOwner | QFile::ReadGroup | QFile::WriteGroup |
                                                                QFile::ReadOther | QFile::WriteOther);
    }));
    ASSERT_EQ(stage(zipPath, sha256Of(zipPath)).exitCode, 0);
    const auto swapped = swap(999'999'999);
    ASSERT_EQ(swapped.exitCode, 0) << swapped.output;

    QDirIterator it(installed, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList writableByOthers;
    // The iterator lists what is inside the folder and not the folder itself, so the walk starts
    // with installed. An empty path ends it.
    for (QString path = installed; !path.isEmpty(); path = it.hasNext() ? it.next() : QString())
        if (QFileInfo(path).permissions() & (QFile::WriteGroup | QFile::WriteOther)) writableByOthers << path;
    EXPECT_EQ(writableByOthers, QStringList{});
    // Taking away write permission must not cost the main program its execute permission, or the
    // relaunch would fail.
    EXPECT_TRUE(QFileInfo(installed + "/Contents/MacOS/ZORV").isExecutable());
    EXPECT_TRUE(QFileInfo(installed + "/Contents/Info.plist").permissions() & QFile::WriteOwner);
    EXPECT_EQ(awaitLaunch(), "6 started");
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
    // The comparison covers content and modes, so a failed swap has to leave the installed app
    // exactly as it was, and it still removes the staging folder.
    EXPECT_EQ(fingerprint(applications), before);
    EXPECT_FALSE(QFileInfo::exists(stagingFolder()));
    // A swap expects the app to have quit, so after a failure the old build is started again and
    // the user is not left without it.
    EXPECT_EQ(awaitLaunch(), "5 started");
}

TEST_F(UpdateScript, SwapRefusesATargetThatIsNoAppBundle) {
    const QString zipPath = zip(release(6, [&](const QString& app) { signBundle(app, key); }));
    ASSERT_EQ(stage(zipPath, sha256Of(zipPath)).exitCode, 0);
    // The fixture's swap fixes the target to the installed app, so the script is run directly with
    // the folder around it.
    const auto result = BundledScript::run(QDir(stagingFolder()).filePath("update-zorv.sh"),
                                           BundledScript::swapArguments(QDir(stagingFolder()).filePath("ZORV.app"),
                                                                        applications, 999'999'999, requirement));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(BundledScript::failureReason(result.output, ""),
              "the target " + applications.toStdString() + " is not an app bundle");
    // ZORV.app lies inside the refused target and has to survive.
    EXPECT_EQ(installedBuild(), 5);
}
