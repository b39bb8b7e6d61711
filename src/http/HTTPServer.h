#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include "HTTP.h"

namespace zorv {

// Why start() could not open the listener. Equality compares case and payload.
struct HTTPServerError : std::exception {
    struct PortInUse {
        std::uint16_t port;  // the port that was asked for
        bool operator==(const PortInUse&) const = default;
    };
    struct Failed {
        std::string message;  // the socket layer's own description
        bool operator==(const Failed&) const = default;
    };

    using Value = std::variant<PortInUse, Failed>;
    Value value;

    explicit HTTPServerError(Value v);

    static HTTPServerError portInUse(std::uint16_t port) { return HTTPServerError(PortInUse{port}); }
    static HTTPServerError failed(std::string message) { return HTTPServerError(Failed{std::move(message)}); }

    // What the owner is told: the port taken, or the socket layer's own description.
    const std::string& message() const noexcept { return text_; }
    const char* what() const noexcept override { return message().c_str(); }

    friend bool operator==(const HTTPServerError& a, const HTTPServerError& b) { return a.value == b.value; }

private:
    std::string text_;
};

namespace detail {
class HTTPListener;
class HTTPSession;
}  // namespace detail

// One TCP listener on 127.0.0.1 with one asynchronous request handler. Each connection carries one
// request and one answer, then closes. Everything here, the connections included, runs on the main
// thread's event loop; only the handler's own work may go elsewhere, and its answer comes back here.
class HTTPServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<QCoro::Task<HTTPResponse>(HTTPRequest)>;

    // From accepting a connection to having its whole request; a request already with the handler
    // is no longer timed.
    static constexpr std::chrono::milliseconds readDeadline{10'000};
    // Connections open at once; one more is closed before a byte is read or sent.
    static constexpr int maxConnections = 32;
    // The most bytes taken from a connection in one read.
    static constexpr std::size_t maxReadBytes = 8192;
    // After the answer, how long a connection waits for its client to close before it closes itself.
    static constexpr std::chrono::milliseconds lingerTime{2'000};
    // How long accepting rests after the process ran out of descriptors or memory.
    static constexpr std::chrono::milliseconds acceptPause{100};

    // Opens nothing yet. Port 0 lets the system choose. `deadline` is readDeadline except in tests.
    HTTPServer(std::uint16_t port, Handler handler, std::chrono::milliseconds deadline = readDeadline,
               QObject* parent = nullptr);
    ~HTTPServer() override;

    // Binds and listens; answers the bound port or throws HTTPServerError (portInUse when the port is
    // taken). The socket layer binds at once or refuses at once, so there is nothing to wait for.
    std::uint16_t start();

    // Closes the listener. Connections already accepted still get their answer.
    void stop();

    std::uint16_t requestedPort() const { return requestedPort_; }
    // Connections accepted and not yet closed.
    int openConnections() const { return static_cast<int>(sessions_.size()); }

Q_SIGNALS:
    // The running listener failed, with the socket layer's description; its socket is closed by then
    // and it is not restarted. Running out of descriptors is no failure: accepting resumes shortly.
    // Emitted on the main thread.
    void listenerFailed(const std::string& message);

private:
    friend class detail::HTTPListener;

    void accept(qintptr descriptor);

    std::uint16_t requestedPort_;
    std::shared_ptr<const Handler> handler_;
    std::chrono::milliseconds deadline_;
    QPointer<detail::HTTPListener> listener_;
    std::vector<detail::HTTPSession*> sessions_;  // accepted and not yet closed
};

}  // namespace zorv
