#pragma once

// Helpers shared by the self-update tests: child commands, a throwaway https feed, signed bundles.

#include <exception>
#include <ostream>
#include <optional>
#include <string>
#include <utility>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <qcoro/qcorotask.h>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace zorv::testing {

namespace detail {
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> settle(QCoro::Task<T> task) {
    try {
        T value = co_await task;
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::move(value), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}
}  // namespace detail

// Runs a task to its end on a nested event loop and returns its value or rethrows its error
// (QCoro::waitFor alone never returns from a task that throws).
template <typename T>
T await(QCoro::Task<T> task) {
    auto [value, error] = QCoro::waitFor(detail::settle(std::move(task)));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

struct CommandResult {
    int exitCode = -1;
    QString output;  // standard output and standard error together
};

// Runs a program to its end (PATH lookup, the test's own environment).
CommandResult runCommand(const QString& program, const QStringList& arguments, const QString& workingFolder = {});
// Same, failing the current test when it does not exit 0.
QString runOrFail(const QString& program, const QStringList& arguments, const QString& workingFolder = {});

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
QString sourcePath(const QString& relative);  // a file of the source tree

// A manager that trusts one extra certificate, for its own requests only.
class TrustingManager : public QNetworkAccessManager {
public:
    explicit TrustingManager(QSslCertificate trusted) : trusted_(std::move(trusted)) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
    QSslCertificate trusted_;
};

// tests/updates/feed_server.py on 127.0.0.1 with a certificate made for this server only; stopped by its process
// id when the object goes.
class FeedServer {
public:
    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    bool running() const { return port_ > 0; }
    QString root() const { return files_.path(); }  // the files it serves
    QString requestLog() const { return work_.filePath(QStringLiteral("requests.log")); }
    const QSslCertificate& certificate() const { return certificate_; }
    // https://127.0.0.1:<port>/<mode> with mode plain, chunked, status/<code> or redirect.
    std::string feed(const QString& mode) const;
    void put(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir work_;
    QTemporaryDir files_;
    QProcess process_;
    qint64 pid_ = 0;
    int port_ = 0;
    QSslCertificate certificate_;
};

// An Ed25519 private key in PEM made by openssl, with the public key beside it.
struct SigningKey {
    QString privateKey;
    QString publicKey;
};
SigningKey makeSigningKey(const QString& folder, const QString& name);

// A bundle made by packaging/make-bundle around a stand-in executable (a script that writes its parent's
// argument line to `launchLog` + ".parent", then appends "<build> started" to `launchLog`).
QString makeBundle(const QString& folder, const QString& name, int build, const QString& launchLog,
                   const QString& feed = {});
// packaging/sign-bundle; returns its last line, the designated requirement.
QString signBundle(const QString& bundle, const SigningKey& key);
QString signBundleAdHoc(const QString& bundle);

}  // namespace zorv::testing
