#include "HTTPServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include "ClientInfo.h"
#include "Detach.h"
#include "HTTPParser.h"

namespace zorv {

namespace {

std::string describe(const HTTPServerError::Value& value) {
    if (const auto* inUse = std::get_if<HTTPServerError::PortInUse>(&value)) {
        return "Port " + std::to_string(inUse->port) + " is already in use.";
    }
    return std::get<HTTPServerError::Failed>(value).message;
}

}  // namespace

HTTPServerError::HTTPServerError(Value v) : value(std::move(v)), text_(describe(value)) {}

namespace detail {

// The listening socket. Accepted descriptors go straight to the server, which owns them from then on.
class HTTPListener : public QTcpServer {
public:
    explicit HTTPListener(HTTPServer* server) : QTcpServer(server), server_(server) {}

protected:
    void incomingConnection(qintptr descriptor) override { server_->accept(descriptor); }

private:
    HTTPServer* server_;
};

// One accepted connection: reads until the parser has a whole request or refuses it, hands the
// request to the handler, sends the one answer and closes.
//
// The close is staged. Bytes the client sent beyond the request may still be unread when the answer
// is out, and closing a socket with unread bytes makes the kernel reset the connection, which can
// destroy the answer before the client (or a tunnel in between) has read it. So after the answer the
// sending side is shut, whatever still arrives is read and thrown away until the client closes or
// lingerTime passes, and only then is the socket closed. It counts as open until then.
//
// The descriptor is driven directly rather than through QTcpSocket: a QTcpSocket reads ahead into its
// own buffer, so it would keep taking bytes after the request and, on seeing the peer's end of
// sending, close the connection under a handler that is still working. Here each read takes at most
// maxReadBytes and happens only while the request is incomplete; after that nothing is read until
// the answer is out, and then only to be thrown away.
class HTTPSession : public QObject {
public:
    HTTPSession(int descriptor, std::shared_ptr<const HTTPServer::Handler> handler, std::chrono::milliseconds deadline,
                std::function<void(HTTPSession*)> onClose, QObject* parent)
        : QObject(parent),
          fd_(descriptor),
          handler_(std::move(handler)),
          onClose_(std::move(onClose)),
          reader_(descriptor, QSocketNotifier::Read, this),
          writer_(descriptor, QSocketNotifier::Write, this) {
        writer_.setEnabled(false);
        deadline_.setSingleShot(true);
        deadline_.setTimerType(Qt::PreciseTimer);
        deadline_.setInterval(deadline);
        linger_.setSingleShot(true);
        linger_.setInterval(HTTPServer::lingerTime);
    }

    ~HTTPSession() override {
        // Only reached without close() when the whole server goes away.
        if (!closed_) {
            reader_.setEnabled(false);
            writer_.setEnabled(false);
            ::close(fd_);
        }
    }

    void start() {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        connect(&reader_, &QSocketNotifier::activated, this, [this] { receive(); });
        connect(&writer_, &QSocketNotifier::activated, this, [this] { flush(); });
        connect(&deadline_, &QTimer::timeout, this,
                [this] { reply(HTTPResponse::error(408, "timeout", "The request took too long.")); });
        connect(&linger_, &QTimer::timeout, this, [this] { close(); });
        deadline_.start();
    }

    // For a connection whose answer is out: takes what has arrived, and closes if the client has gone.
    void settle() {
        if (lingering_ && !closed_) discard();
    }

    // Sends the response as the connection's last message, then closes.
    void send(const HTTPResponse& response) {
        if (closed_) return;
        reader_.setEnabled(false);
        outgoing_ = response.serialized();
        sent_ = 0;
        flush();
    }

private:
    void receive() {
        if (lingering_) {
            discard();
            return;
        }
        if (finished_) return;
        char chunk[HTTPServer::maxReadBytes];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            close();
            return;
        }
        if (count == 0) {
            // The peer has stopped sending and what it sent was not a whole request (otherwise
            // reading would have stopped): nobody is waiting for an answer.
            close();
            return;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));

        auto result = HTTPParser::parse(buffer_);
        if (auto* failure = std::get_if<HTTPParser::Failure>(&result)) {
            reply(HTTPResponse::error(failure->status, "bad_request", failure->message));
        } else if (auto* request = std::get_if<HTTPRequest>(&result)) {
            finished_ = true;
            reader_.setEnabled(false);
            deadline_.stop();
            request->remoteAddress = peerAddress();
            detach(answer(this, handler_, std::move(*request)));
        }
    }

    // For the refusals and the deadline: at most one answer per connection.
    void reply(const HTTPResponse& response) {
        if (finished_) return;
        finished_ = true;
        send(response);
    }

    void flush() {
        while (sent_ < outgoing_.size()) {
            const ssize_t count = ::send(fd_, outgoing_.data() + sent_, outgoing_.size() - sent_, MSG_NOSIGNAL);
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    writer_.setEnabled(true);
                    return;
                }
                break;  // the peer is gone; the answer goes with it
            }
            sent_ += static_cast<std::size_t>(count);
        }
        if (sent_ < outgoing_.size()) {
            close();
            return;
        }
        linger();
    }

    // The answer is all with the kernel: end the sending side (the client sees the end of the answer)
    // and wait for the client to close its own.
    void linger() {
        writer_.setEnabled(false);
        if (::shutdown(fd_, SHUT_WR) != 0) {
            close();
            return;
        }
        outgoing_.clear();
        lingering_ = true;
        linger_.start();
        reader_.setEnabled(true);
    }

    // Reads what arrives after the answer only to empty the socket; none of it is looked at. A few
    // reads at a time, so that a client that keeps sending cannot hold up the others.
    void discard() {
        char chunk[HTTPServer::maxReadBytes];
        for (int reads = 0; reads < 8; ++reads) {
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count > 0) continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            close();  // the client has closed, or the connection is gone
            return;
        }
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        finished_ = true;
        deadline_.stop();
        linger_.stop();
        reader_.setEnabled(false);
        writer_.setEnabled(false);
        ::close(fd_);
        onClose_(this);
        deleteLater();
    }

    std::optional<std::string> peerAddress() const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
        char text[64] = {};
        const void* raw = nullptr;
        if (address.ss_family == AF_INET) {
            raw = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
        } else if (address.ss_family == AF_INET6) {
            raw = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
        } else {
            return std::nullopt;
        }
        if (!::inet_ntop(address.ss_family, raw, text, sizeof text)) return std::nullopt;
        return ClientIP::valid(text);
    }

    // Whatever the handler does, the connection gets an answer: a handler that throws is answered
    // like any other unexpected failure.
    static QCoro::Task<HTTPResponse> respond(std::shared_ptr<const HTTPServer::Handler> handler, HTTPRequest request) {
        try {
            co_return co_await (*handler)(std::move(request));
        } catch (...) {
            co_return HTTPResponse::internalError();
        }
    }

    // Started detached: its frame owns all it needs (the handler and the request), so neither a closed
    // connection nor a stopped or destroyed server cuts it short. It cannot fail (respond answers every
    // failure). The answer goes back to the main thread and is dropped if the session is gone by then.
    static QCoro::Task<> answer(QPointer<HTTPSession> session, std::shared_ptr<const HTTPServer::Handler> handler,
                                HTTPRequest request) {
        HTTPResponse response = co_await respond(std::move(handler), std::move(request));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [session, response = std::move(response)] {
                if (session) session->send(response);
            },
            Qt::QueuedConnection);
    }

    int fd_;
    std::shared_ptr<const HTTPServer::Handler> handler_;
    std::function<void(HTTPSession*)> onClose_;
    QSocketNotifier reader_;
    QSocketNotifier writer_;
    QTimer deadline_;
    QTimer linger_;
    std::string buffer_;
    std::string outgoing_;
    std::size_t sent_ = 0;
    bool finished_ = false;   // an answer is on its way, or the request is with the handler
    bool lingering_ = false;  // the answer is out; waiting for the client to close
    bool closed_ = false;
};

}  // namespace detail

HTTPServer::HTTPServer(std::uint16_t port, Handler handler, std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent),
      requestedPort_(port),
      handler_(std::make_shared<const Handler>(std::move(handler))),
      deadline_(deadline) {}

HTTPServer::~HTTPServer() = default;

std::uint16_t HTTPServer::start() {
    if (listener_) throw HTTPServerError::failed("The server is already listening.");

    auto* listener = new detail::HTTPListener(this);
    // A loopback listener is never opened through a proxy, whatever the application proxy says.
    listener->setProxy(QNetworkProxy::NoProxy);
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), requestedPort_)) {
        const auto error = listener->serverError();
        const std::string text = listener->errorString().toStdString();
        delete listener;
        if (error == QAbstractSocket::AddressInUseError) throw HTTPServerError::portInUse(requestedPort_);
        throw HTTPServerError::failed(text);
    }
    // QTcpServer pauses accepting on any error but EAGAIN. Running out of descriptors or memory
    // (EMFILE, ENFILE, ENOBUFS, ENOMEM, all a resource error to Qt) passes: callers wait in the backlog
    // while accepting rests for acceptPause, which keeps an unaccepted caller from spinning the loop.
    // Any other error ends the listener: its socket is closed first, so callers are refused at once
    // rather than left hanging on a port nobody accepts on, and then the failure is reported.
    connect(listener, &QTcpServer::acceptError, this, [this, listener](QAbstractSocket::SocketError error) {
        if (listener != listener_) return;
        if (error == QAbstractSocket::SocketResourceError) {
            QTimer::singleShot(acceptPause, listener, [listener] { listener->resumeAccepting(); });
            return;
        }
        const std::string message = listener->errorString().toStdString();
        stop();
        Q_EMIT listenerFailed(message);
    });
    listener_ = listener;
    return listener->serverPort();
}

void HTTPServer::stop() {
    if (!listener_) return;
    listener_->close();
    // Possibly called from inside one of the listener's own signals.
    listener_->deleteLater();
    listener_ = nullptr;
}

void HTTPServer::accept(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    if (openConnections() >= maxConnections) {
        // A client that read its answer and closed still counts until its end is seen, and a client
        // that opens its next connection at once is often accepted before that. Look first.
        for (detail::HTTPSession* session : std::vector(sessions_)) session->settle();
    }
    if (openConnections() >= maxConnections) {
        ::close(fd);
        return;
    }
    auto* session = new detail::HTTPSession(
        fd, handler_, deadline_, [this](detail::HTTPSession* closed) { std::erase(sessions_, closed); }, this);
    sessions_.push_back(session);
    session->start();
}

}  // namespace zorv
