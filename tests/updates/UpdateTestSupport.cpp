/*
 * Runs child programs to their end and builds the update tests' fixtures on that: an https feed in
 * a python3 child, Ed25519 key pairs, and app bundles made and signed by the packaging scripts of
 * the source tree. runCommand reports trouble in its result; runOrFail also records a test failure
 * but still returns the output, so its callers carry on. FeedServer makes its certificate first,
 * then starts the child and waits for the port it prints, without which feed() has no usable
 * address. TrustingManager takes that certificate so that requests to the server pass the TLS
 * check.
 */
#include "UpdateTestSupport.h"

#include <csignal>

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <gtest/gtest.h>

namespace zorv::testing {

// Blocks with no time limit. An exitCode of -1 stands for a program that did not start, with Qt's
// error text as output, and for one that crashed, with whatever it had printed.
CommandResult runCommand(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A child that reads its input gets end of file at once instead of waiting for a terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) return {-1, process.errorString()};
    process.waitForFinished(-1);
    const QString output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit) return {-1, output};
    return {process.exitCode(), output};
}

QString runOrFail(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    const CommandResult result = runCommand(program, arguments, workingFolder);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << "\n"
                                  << result.output.toStdString();
    return result.output;
}

// A missing or unreadable file gives the same empty bytes as an empty one, so a test can read a
// log that was never written.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Creates missing parent folders and replaces old content. A failed ASSERT leaves only this
// function; the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString sourcePath(const QString& relative) { return QDir(QStringLiteral(ZORV_SOURCE_DIR)).filePath(relative); }

QNetworkReply* TrustingManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) {
    QNetworkRequest trusted(request);
    QSslConfiguration tls = trusted.sslConfiguration();
    // Adds to the authorities already configured instead of replacing them, on a copy because the
    // caller's request is const.
    tls.addCaCertificate(trusted_);
    trusted.setSslConfiguration(tls);
    return QNetworkAccessManager::createRequest(op, trusted, data);
}

FeedServer::FeedServer() {
    const QString cert = work_.filePath(QStringLiteral("cert.pem"));
    const QString key = work_.filePath(QStringLiteral("key.pem"));
    // The address has to be in subjectAltName as an IP entry, since the feed is reached by number
    // and not by host name.
    runOrFail(QStringLiteral("openssl"),
              {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
               "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    const auto certificates = QSslCertificate::fromPath(cert);
    // Returning early leaves port_ at 0, so running() is false and the fixture's SetUp stops the
    // test.
    if (certificates.size() != 1) {
        ADD_FAILURE() << "no throwaway certificate";
        return;
    }
    certificate_ = certificates.first();

    // Only standard error goes through to the test's own; standard output stays readable here for
    // the port line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {sourcePath(QStringLiteral("tests/updates/feed_server.py")), "--cert", cert, "--key", key, "--root",
                    files_.path(), "--request-log", requestLog()});
    if (!process_.waitForStarted(10'000)) {
        ADD_FAILURE() << "feed server did not start: " << process_.errorString().toStdString();
        return;
    }
    // Kept apart because QProcess reports 0 once the child has ended.
    pid_ = process_.processId();
    // One read may bring part of a line, so this repeats until a whole line is there, or until ten
    // seconds pass without output or the child exits. An empty line then converts to port 0.
    while (!process_.canReadLine() && process_.waitForReadyRead(10'000)) {
    }
    port_ = process_.readLine().trimmed().toInt();
    if (port_ <= 0) ADD_FAILURE() << "feed server gave no port";
}

FeedServer::~FeedServer() {
    // With 0, kill would signal the test's whole process group.
    if (pid_ > 0) {
        ::kill(pid_t(pid_), SIGTERM);
        if (!process_.waitForFinished(10'000)) ::kill(pid_t(pid_), SIGKILL);
        process_.waitForFinished(10'000);
    }
}

std::string FeedServer::feed(const QString& mode) const {
    return QStringLiteral("https://127.0.0.1:%1/%2").arg(port_).arg(mode).toStdString();
}

void FeedServer::put(const QString& name, const QByteArray& bytes) const {
    writeFile(QDir(root()).filePath(name), bytes);
}

SigningKey makeSigningKey(const QString& folder, const QString& name) {
    SigningKey key{QDir(folder).filePath(name + ".pem"), QDir(folder).filePath(name + ".pub.pem")};
    // The private key must exist first, as the second command derives the public key from it.
    runOrFail(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key.privateKey});
    runOrFail(QStringLiteral("openssl"), {"pkey", "-in", key.privateKey, "-pubout", "-out", key.publicKey});
    return key;
}

QString makeBundle(const QString& folder, const QString& name, int build, const QString& launchLog,
                   const QString& feed) {
    const QString executable = QDir(folder).filePath(name + ".executable");
    // The parent's argument line first, for the tests of what the relaunch leaves behind.
    writeFile(executable, QStringLiteral("#!/bin/sh\ntr '\\0' ' ' < /proc/$PPID/cmdline > '%2.parent'\n"
                                         "echo '%1 started' >> '%2'\n")
                              .arg(build)
                              .arg(launchLog)
                              .toUtf8());
    // A newly written file has no execute permission, so it is added to those the file already
    // has.
    QFile::setPermissions(executable, QFile::permissions(executable) | QFile::ExeOwner | QFile::ExeUser);
    const QString bundle = QDir(folder).filePath(name);
    QStringList arguments = {"--executable",         executable, "--output",        bundle, "--build",
                             QString::number(build), "--commit", "0123456789abcdef"};
    // Without a feed the option is left out rather than passed with an empty value.
    if (!feed.isEmpty()) arguments << "--feed" << feed;
    runOrFail(sourcePath(QStringLiteral("packaging/make-bundle")), arguments);
    return bundle;
}

QString signBundle(const QString& bundle, const SigningKey& key) {
    const QString output =
        runOrFail(sourcePath(QStringLiteral("packaging/sign-bundle")), {"--key", key.privateKey, bundle});
    // Trimming first matters: a final newline would otherwise make the last piece empty.
    return output.trimmed().split('\n').last();
}

QString signBundleAdHoc(const QString& bundle) {
    const QString output = runOrFail(sourcePath(QStringLiteral("packaging/sign-bundle")), {"--ad-hoc", bundle});
    return output.trimmed().split('\n').last();
}

}  // namespace zorv::testing
