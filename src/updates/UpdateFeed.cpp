#include "UpdateFeed.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>
#include <qcoro/qcorosignal.h>

namespace zorv {

namespace {

// Qt's own read buffer is kept small too, so that a reply never holds much beyond what is counted.
constexpr qint64 replyReadBufferBytes = 256 * 1024;

std::string statusText(int status, const QString& fileName) {
    return "the update feed returned " + std::to_string(status) + " for " + fileName.toStdString();
}

std::string exceedsText(const QString& fileName, qint64 maxBytes) {
    return fileName.toStdString() + " exceeds the " + std::to_string(maxBytes) + " byte download limit";
}

// Qt names transport failures in its own words; the owner's wording needs to recognise a server that
// could not be reached or did not answer in time.
std::string transportDescription(QNetworkReply::NetworkError error, const QString& qtText, bool timedOut) {
    using E = QNetworkReply::NetworkError;
    if (timedOut || error == E::TimeoutError || error == E::ProxyTimeoutError) return "The request timed out.";
    switch (error) {
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
        return "Could not connect to the server: " + qtText.toStdString();
    default:
        return qtText.toStdString();
    }
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Resumes the waiting fetch exactly once, from the event loop, never from inside one of the reply's own
// signals: either when the reply finishes or when the fetch rejected it (an aborted redirect may never
// report finished).
class FetchCompletion : public QObject {
    Q_OBJECT
public:
    bool done() const { return done_; }
    void complete() {
        if (done_) return;
        done_ = true;
        Q_EMIT completed();
    }
    void completeLater() { QMetaObject::invokeMethod(this, &FetchCompletion::complete, Qt::QueuedConnection); }

Q_SIGNALS:
    void completed();

private:
    bool done_ = false;
};

bool followedRedirect(QNetworkReply* reply, int status) {
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const auto policy =
        reply->request()
            .attribute(QNetworkRequest::RedirectPolicyAttribute, int(QNetworkRequest::NoLessSafeRedirectPolicy))
            .toInt();
    return redirect && policy != int(QNetworkRequest::ManualRedirectPolicy) && reply->hasRawHeader("Location");
}

// One bounded download. Everything runs on the thread of the manager, so no lock is needed: the reply's
// signals arrive one at a time on this thread's event loop.
struct BoundedHTTPFetch {
    QString fileName;
    qint64 maxBytes = 0;
    QByteArray buffer;
    std::optional<UpdateFeed::Invalid> rejectedError;  // the first rejection; never replaced
    bool responseChecked = false;
    bool cancelledByUs = false;
    FetchCompletion completion;

    // `cancel` stops the transfer at once. An error status is failed by Qt itself, which warns when an
    // abort crosses that; the reply is deleted right after the fetch resumes, closing it either way.
    void reject(QNetworkReply* reply, std::string text, bool cancel = true) {
        if (!rejectedError) rejectedError.emplace(std::move(text));
        cancelledByUs = true;
        if (cancel && !reply->isFinished()) reply->abort();
        completion.completeLater();
    }

    // Once per answer: the final answer's status, then its announced length.
    void responseReceived(QNetworkReply* reply) {
        if (responseChecked || rejectedError) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;  // no answer yet
        const int code = status.toInt();
        // Qt follows these itself and reports the next answer again.
        if (!reply->isFinished() && followedRedirect(reply, code)) return;
        responseChecked = true;
        if (code < 200 || code > 299) return reject(reply, statusText(code, fileName), code < 400);
        // A length the server did not announce passes here; the bytes are counted as they come.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) return reject(reply, exceedsText(fileName, maxBytes));
    }

    void dataReceived(QNetworkReply* reply) {
        responseReceived(reply);
        if (rejectedError) return;
        const qint64 available = reply->bytesAvailable();
        if (available <= 0) return;
        if (buffer.size() + available <= maxBytes) {
            buffer += reply->read(available);
            return;
        }
        reject(reply, exceedsText(fileName, maxBytes));
    }

    static QCoro::Task<QByteArray> fetch(QNetworkAccessManager* session, QNetworkRequest request, QString fileName,
                                         qint64 maxBytes) {
        std::unique_ptr<QNetworkAccessManager, DeleteLater> own;
        if (!session) {
            own.reset(new QNetworkAccessManager);
            session = own.get();
        }
        auto state = std::make_shared<BoundedHTTPFetch>();
        state->fileName = std::move(fileName);
        state->maxBytes = maxBytes;

        std::unique_ptr<QNetworkReply, DeleteLater> reply(session->get(request));
        QNetworkReply* raw = reply.get();
        raw->setReadBufferSize(std::min(replyReadBufferBytes, maxBytes + 1));
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [state, raw] { state->responseReceived(raw); });
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [state, raw] { state->dataReceived(raw); });
        QObject::connect(raw, &QNetworkReply::finished, &state->completion, &FetchCompletion::complete,
                         Qt::QueuedConnection);

        if (!state->completion.done()) co_await qCoro(&state->completion, &FetchCompletion::completed);

        if (!state->rejectedError) {
            // Whatever was still buffered when the reply finished counts like any other chunk.
            state->dataReceived(raw);
        }
        if (state->rejectedError) throw *state->rejectedError;
        if (raw->error() != QNetworkReply::NoError) {
            const bool timedOut = raw->error() == QNetworkReply::OperationCanceledError && !state->cancelledByUs;
            throw UpdateFeed::TransportError(transportDescription(raw->error(), raw->errorString(), timedOut));
        }
        co_return std::move(state->buffer);
    }
};

QCoro::Task<QByteArray> fetch(QUrl url, QNetworkAccessManager* session, qint64 maxBytes) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(UpdateFeed::requestTimeout).count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The file as stored, never compressed on the way: each limit then counts the bytes that arrive, and
    // Qt never inflates an answer itself (its own bomb guard would fail it with a text of its own). Set
    // by hand, the header also turns Qt's inflating off, should a server compress all the same.
    request.setRawHeader("Accept-Encoding", "identity");
    const QString fileName = url.fileName();
    QByteArray body = co_await BoundedHTTPFetch::fetch(session, request, fileName, maxBytes);
    co_return body;
}

}  // namespace

QUrl UpdateFeed::validated(const std::optional<std::string>& feed) {
    if (!feed || feed->empty()) throw Invalid("This build has no update feed (a local build)");
    const QUrl url(QString::fromStdString(*feed), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw Invalid("The update feed must be an https address");
    return url;
}

QUrl UpdateFeed::fileURL(const QUrl& feed, const QString& fileName) {
    QUrl url = feed;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QString::fromLatin1(QUrl::toPercentEncoding(fileName)), QUrl::TolerantMode);
    return url;
}

QCoro::Task<ReleaseVersion> UpdateFeed::latest(QUrl feed, QNetworkAccessManager* session) {
    const QUrl url = fileURL(feed, QStringLiteral("version.json"));
    const QByteArray body = co_await fetch(url, session, maxMetaBytes);
    co_return ReleaseVersion::decode(std::string_view(body.constData(), std::size_t(body.size())));
}

QCoro::Task<UpdateFeed::Download> UpdateFeed::download(QUrl feed, QNetworkAccessManager* session) {
    const ReleaseVersion release = co_await latest(feed, session);

    const QString zip = QString::fromLatin1(zipName);
    const QUrl digestURL = fileURL(feed, zip + QLatin1String(".sha256"));
    const QByteArray digestBody = co_await fetch(digestURL, session, maxMetaBytes);
    // Split at spaces and line feeds only; the script checks the digest itself.
    const QString digestText = QString::fromUtf8(digestBody);
    const QStringList pieces = digestText.split(QRegularExpression(QStringLiteral("[ \n]")), Qt::SkipEmptyParts);
    const QString digest = pieces.isEmpty() ? QString() : pieces.first();
    if (digest.toUcs4().size() != 64) throw Invalid("The feed's sha256 is unreadable");

    const QUrl zipURL = fileURL(feed, zip);
    const QByteArray body = co_await fetch(zipURL, session, maxZipBytes);

    const QString folder =
        QDir(QDir::tempPath())
            .filePath(QLatin1String("zorv-zip-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(folder)) throw FileError("could not create the folder " + folder.toStdString());
    const QString path = QDir(folder).filePath(zip);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size() || !file.flush())
        throw FileError("could not write " + path.toStdString() + ": " + file.errorString().toStdString());
    file.close();
    co_return Download{path, digest.toStdString(), release.build};
}

}  // namespace zorv

#include "UpdateFeed.moc"
