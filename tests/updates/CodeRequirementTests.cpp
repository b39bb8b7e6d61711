/*
 * Checks how the designated requirement is read from a bundle's signature and when it may serve to
 * check updates. designated renders what the signature says, usable trims such a text and refuses
 * empty, multi-line and ad-hoc ones, and running gives a usable requirement or throws Unavailable.
 * The fixture's bundle lies in a temporary folder, and signing it returns the printed requirement
 * to compare with the one read back.
 */
#include "CodeRequirement.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"

using namespace zorv;
using namespace zorv::testing;

namespace {

const std::string notSigned = "this ZORV is not signed, so it can't check that an update comes from CI";
const std::string cannotRender = "could not read this app's designated requirement";
const std::string adHoc =
    "this ZORV is signed ad-hoc (a local build), so it can't check that an update comes from CI; install a release "
    "build once by hand";

// Other exception types pass through and fail the test, and "(no error)" matches none of the
// expected texts, so a call that wrongly succeeds is noticed.
std::string unavailable(const std::function<void()>& call) {
    try {
        call();
    } catch (const CodeRequirement::Unavailable& e) {
        return e.detail;
    }
    return "(no error)";
}

class BundleSignature : public ::testing::Test {
protected:
    // Declared first because the bundle below is built inside it; members are initialized in this
    // order and destroyed in reverse.
    QTemporaryDir folder;
    QString bundle = makeBundle(folder.path(), "ZORV.app", 7, folder.filePath("launches.log"));
    QString signature(const char* file) const {
        return QDir(bundle).filePath(QString("Contents/_CodeSignature/") + file);
    }
};

}  // namespace

TEST(CodeRequirementUsable, TrimsAndRefusesEmptyMultiLineAndAdHoc) {
    EXPECT_EQ(CodeRequirement::usable(" \n identifier \"a\" and key ed25519 \"k\"\t\n"),
              "identifier \"a\" and key ed25519 \"k\"");
    // Without the space after cdhash the text is not taken for an ad-hoc requirement and passes
    // unchanged.
    EXPECT_EQ(CodeRequirement::usable("cdhashH\"00\""), "cdhashH\"00\"");
    EXPECT_EQ(unavailable([] { CodeRequirement::usable(""); }), cannotRender);
    EXPECT_EQ(unavailable([] { CodeRequirement::usable(" \n\t"); }), cannotRender);
    EXPECT_EQ(unavailable([] { CodeRequirement::usable("identifier \"a\"\nand key"); }), cannotRender);
    EXPECT_EQ(unavailable([] { CodeRequirement::usable("cdhash H\"00\""); }), adHoc);
    EXPECT_EQ(unavailable([] { CodeRequirement::usable("\n cdhash H\"00\""); }), adHoc);
}

TEST_F(BundleSignature, SignedBundleNamesIdentifierAndKeyAsTheSigningToolPrintsThem) {
    const SigningKey key = makeSigningKey(folder.path(), "release");
    const QString printed = signBundle(bundle, key);
    const std::string requirement = CodeRequirement::designated(bundle);
    EXPECT_EQ(QString::fromStdString(requirement), printed);
    EXPECT_TRUE(requirement.starts_with("identifier \"org.zorv.ZORV\" and key ed25519 \"MCowBQYDK2VwAyEA"))
        << requirement;
    EXPECT_EQ(CodeRequirement::running(Bundle(bundle)), requirement);

    // Another key gives another requirement.
    signBundle(bundle, makeSigningKey(folder.path(), "other"));
    EXPECT_NE(CodeRequirement::designated(bundle), requirement);
}

TEST_F(BundleSignature, AdHocBundleIsRenderedButNotUsable) {
    const QString printed = signBundleAdHoc(bundle);
    const std::string requirement = CodeRequirement::designated(bundle);
    EXPECT_EQ(QString::fromStdString(requirement), printed);
    EXPECT_TRUE(requirement.starts_with("cdhash H\"")) << requirement;
    // designated accepts this bundle, so code that needs to check updates must go through running
    // to get the refusal.
    EXPECT_EQ(unavailable([&] { CodeRequirement::running(Bundle(bundle)); }), adHoc);
}

TEST_F(BundleSignature, UnsignedAndUnreadableSignatures) {
    EXPECT_EQ(unavailable([&] { CodeRequirement::designated(bundle); }), notSigned);
    EXPECT_EQ(unavailable([&] { CodeRequirement::running(Bundle(bundle)); }), notSigned);

    // A signature whose key cannot be read.
    signBundle(bundle, makeSigningKey(folder.path(), "release"));
    writeFile(signature("SignerKey.pem"), "not a key");
    EXPECT_EQ(unavailable([&] { CodeRequirement::running(Bundle(bundle)); }), cannotRender);

    // The trailing slash must not blank the name in the message: the last path part is still
    // Missing.app.
    EXPECT_EQ(unavailable([&] { CodeRequirement::designated(folder.filePath("Missing.app/")); }),
              "could not read the code signature of Missing.app");
    EXPECT_EQ(unavailable([&] { CodeRequirement::running(Bundle(folder.filePath("Missing.app"))); }),
              "could not read this app's code signature");
}

TEST_F(BundleSignature, EveryFileTheSignatureWritesIsReadableByEveryUser) {
    // Whoever runs the installed app reads the signature to check updates, whoever signed it and with
    // whatever umask.
    const auto mode = [](const QString& path) {
        // 07777 drops the file type and keeps the permission bits. A path for which stat fails
        // gives 0, which equals neither 0755 nor 0644.
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    const SigningKey key = makeSigningKey(folder.path(), "release");
    const QString tool = sourcePath("packaging/sign-bundle");
    for (const QStringList& how : {QStringList{"--key", key.privateKey}, QStringList{"--ad-hoc"}}) {
        // The tool's path becomes $0 and the rest "$@", so the umask is set in the process that
        // then becomes the tool. Under 077 plain creation gives files 0600 and folders 0700, so
        // the tool must widen the modes itself.
        runOrFail("bash", QStringList{"-c", "umask 077 && exec \"$0\" \"$@\"", tool} + how + QStringList{bundle});
        EXPECT_EQ(mode(signature("")), 0755u) << how.first().toStdString();
        for (const char* file : {"CodeResources", "CodeSignature", "SignerKey.pem"}) {
            // For an ad-hoc signature CodeResources alone is checked; the other two files are
            // looked at when a key was used.
            if (how.first() == "--ad-hoc" && std::string(file) != "CodeResources") continue;
            EXPECT_EQ(mode(signature(file)), 0644u) << file << " " << how.first().toStdString();
        }
    }
}

TEST(CodeRequirementRunning, TheTestBinaryIsNotInASignedBundle) {
    EXPECT_EQ(unavailable([] { CodeRequirement::running(); }), notSigned);
}
