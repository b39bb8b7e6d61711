/*
 * Drives a real HTTPServer through loopback sockets and checks the raw bytes and connection counts
 * that result. Server and test share one thread, so a connected Client never blocks, and waits go
 * through spin or spinUntil, which turn the event loop the server depends on. A typical test
 * starts a server on port 0, sends request text, collects until the server ends the stream, and
 * takes the result apart with parseAnswer and bodyOf. Handlers come from echo() when the answer
 * may be immediate, or from a Gate when the test has to act while a request is in progress.
 * Anything a handler refers to is declared before the server, so that it is destroyed after it.
 */
#include "HTTPServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "Json.h"
#include "HTTPPrinting.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// The server runs on this thread's event loop, so every wait in these tests keeps the loop running.
void spin(std::chrono::milliseconds time) {
    QEventLoop loop;
    // Armed before exec(), which does not return until quit is called. With 0ms the loop still
    // gets a turn, so pending socket events can be handled.
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before the clock, so one that already holds returns without turning the
// loop, and a predicate that does work, such as Client::collect, runs at least once. The limit
// only bounds a failing test; a passing one leaves at the first success.
template <typename Predicate>
bool spinUntil(Predicate done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        spin(1ms);
    }
    return true;
}

struct Answer {
    // Stays 0 when the text is not a complete HTTP/1.1 head, so a comparison with a real status
    // fails instead of the parser throwing.
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

Answer parseAnswer(const std::string& raw) {
    Answer answer;
    const auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
    // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 408 Request Timeout" the three digits
    // start at index 9.
    answer.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    while (line < end) {
        // The last header's line break is the first half of the blank line, so this finds `end`
        // itself; `line` then becomes end + 2 and the loop stops. An answer without headers starts
        // at end + 2 and skips the loop altogether.
        const auto next = raw.find("\r\n", line);
        const std::string header = raw.substr(line, next - line);
        const auto colon = header.find(": ");
        // Names keep the case they were sent in, so lookups must match it exactly, and a repeated
        // name keeps its last value.
        answer.headers[header.substr(0, colon)] = header.substr(colon + 2);
        line = next + 2;
    }
    answer.body = raw.substr(end + 4);
    return answer;
}

// A plain socket on the loopback. Non-blocking, so the test never stops the loop the server needs.
class Client {
public:
    // A `receiveBuffer` above 0 shrinks the kernel's receive buffer, and so the window the server may
    // fill, before connecting.
    explicit Client(std::uint16_t port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // Has to come before connect, because the handshake already advertises a window based on
        // this buffer.
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        // Connects while the socket is still blocking, so connected_ holds the final result. This
        // cannot deadlock with the server on the same thread: the kernel completes the handshake
        // for a listening socket before anyone calls accept.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    int descriptor() const { return fd_; }

    // A full send buffer gives EAGAIN, and turning the loop lets the server read and make room.
    // MSG_NOSIGNAL makes a connection closed by the server an error to report here, not a SIGPIPE
    // that ends the test process. Empty input sends nothing.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(count));
            } else if (errno == EAGAIN) {
                spin(1ms);
            } else {
                ADD_FAILURE() << "send failed: " << std::strerror(errno);
                return;
            }
        }
    }

    // Writes without waiting; the number of bytes the kernel took.
    std::size_t offer(std::string_view bytes) {
        const ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A full buffer and a failed send both count as 0 bytes taken.
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }

    // Closes only the sending half: the server reads end of stream, while the answer can still
    // arrive here.
    void stopSending() { ::shutdown(fd_, SHUT_WR); }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second call harmless. Tests close early and the destructor closes again, by
        // which time the same number could belong to another descriptor.
        fd_ = -1;
    }

    // Takes what has arrived so far; true once the server has closed the connection.
    bool collect() {
        // Reads until the socket is drained, so one call may append several chunks to received_.
        // What arrived before the end of the stream is kept even when the result is true.
        char chunk[4096];
        for (;;) {
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (count > 0) {
                received_.append(chunk, static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EAGAIN) {
                return false;
            } else {
                return true;  // end of stream, or reset
            }
        }
    }

    // Everything the server sends before it closes the connection.
    std::string answer(std::chrono::milliseconds limit = 5s) {
        // A timeout is recorded as a failure but does not throw, so the caller still gets the
        // partial text and its own checks show what was missing.
        EXPECT_TRUE(spinUntil([this] { return collect(); }, limit)) << "the server did not close the connection";
        return received_;
    }

    const std::string& received() const { return received_; }

private:
    int fd_;
    bool connected_ = false;
    // Collects over the whole life of the connection; collect() adds to it and nothing clears it.
    std::string received_;
};

// Sends back what the server parsed, so a test can check the request through the answer. A request
// without a peer address gives a JSON null.
HTTPServer::Handler echo() {
    return [](HTTPRequest request) -> QCoro::Task<HTTPResponse> {
        Json value = {{"method", request.method},
                      {"path", request.path},
                      {"body", request.body},
                      {"peer", request.remoteAddress ? Json(*request.remoteAddress) : Json(nullptr)}};
        co_return HTTPResponse::json(200, value);
    };
}

// A handler that holds every request until the gate opens (gate.start(0)).
struct Gate {
    // What the handlers wait on. Awaiting a QTimer that is not running continues at once, so the
    // constructor starts it with an hour to spare. Being single-shot, it is inactive after open()
    // has taken effect, and later requests pass straight through.
    QTimer timer;
    // Counts handlers that have started, while `left` counts those that got past the wait; a
    // request being held shows as entered 1, left 0.
    int entered = 0;
    int left = 0;

    Gate() {
        timer.setSingleShot(true);
        timer.start(1h);
    }
    void open() { timer.start(0); }

    HTTPServer::Handler handler() {
        // Captures the gate by pointer, so the Gate has to outlive every coroutine started from
        // this handler.
        return [this](HTTPRequest request) -> QCoro::Task<HTTPResponse> {
            ++entered;
            co_await &timer;
            ++left;
            co_return HTTPResponse::json(200, {{"body", request.body}});
        };
    }
};

const std::string getRequest = "GET /v1/health?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A body that is not valid JSON becomes null, which then fails the comparison in the test.
Json bodyOf(const Answer& answer) { return JsonText::parse(answer.body).value_or(Json()); }

Json errorBody(const std::string& code, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}}}};
}

}  // namespace

TEST(HTTPServer, AnswersOneRequestWithThePeerAddressAndCloses) {
    HTTPServer server(0, echo());
    const auto port = server.start();
    ASSERT_NE(port, 0);

    Client client(port);
    client.send(getRequest);
    const Answer answer = parseAnswer(client.answer());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.at("Connection"), "close");
    // The request target was "/v1/health?x=1", so this also shows that the path reaches the
    // handler without its query.
    EXPECT_EQ(bodyOf(answer), Json({{"method", "GET"}, {"path", "/v1/health"}, {"body", ""}, {"peer", "127.0.0.1"}}));
    client.close();
    // The server learns of the close only when its loop turns, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }));
}

TEST(HTTPServer, ARequestSentOneByteAtATimeIsAnsweredOnceTheLastByteArrives) {
    HTTPServer server(0, echo());
    Client client(server.start());
    const std::string request = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    // Stops one short of the end, leaving the final "o" of "hello" to be sent on its own below.
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        client.send(request.substr(i, 1));
        // Gives the server a turn per byte; without it the kernel could deliver many bytes in a
        // single read and the test would prove little.
        spin(1ms);
        ASSERT_FALSE(client.collect()) << "closed after byte " << i;
        ASSERT_TRUE(client.received().empty()) << "answered after byte " << i;
    }
    client.send(request.substr(request.size() - 1));
    const Answer answer = parseAnswer(client.answer());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(bodyOf(answer)["body"], "hello");
}

TEST(HTTPServer, RefusedRequestsGetTheParsersStatusAndMessage) {
    struct Case {
        std::string sent;
        int status;
        std::string message;
    };
    // Each case is refused on its own ground. The 20000 letters contain no line break, so they are
    // refused before the head ever ends. The last case sends no body at all: the declared 16385,
    // one more than 16 * 1024, is enough.
    const std::vector<Case> cases = {
        {"get / HTTP/1.1\r\n\r\n", 400, "The method is malformed."},
        {"POST / HTTP/1.1\r\n\r\n", 411, "Send a Content-Length."},
        {std::string(20000, 'a'), 431, "The headers are too large."},
        {"POST / HTTP/1.1\r\nContent-Length: 16385\r\n\r\n", 413, "The body is too large."},
    };
    int handled = 0;
    HTTPServer server(0, [&handled](HTTPRequest) -> QCoro::Task<HTTPResponse> {
        ++handled;
        co_return HTTPResponse::json(200, {{"ok", true}});
    });
    const auto port = server.start();
    for (const auto& c : cases) {
        Client client(port);
        client.send(c.sent);
        const Answer answer = parseAnswer(client.answer());
        EXPECT_EQ(answer.status, c.status) << c.message;
        EXPECT_EQ(bodyOf(answer), errorBody("bad_request", c.message));
    }
    // Refusals are produced before the handler, so it must not have run for any of the cases.
    EXPECT_EQ(handled, 0);
}

TEST(HTTPServer, AnIncompleteRequestIsAnswered408AtTheDeadline) {
    HTTPServer server(0, echo(), 40ms);
    const auto port = server.start();
    // Nothing at all; half a head; a head ended by bare line feeds, which never completes.
    for (const std::string sent : {"", "GET / HTTP/1.1\r\nHost: x", "GET / HTTP/1.1\n\n"}) {
        Client client(port);
        client.send(sent);
        const auto begun = std::chrono::steady_clock::now();
        const Answer answer = parseAnswer(client.answer());
        // Allows 10ms below the 40ms deadline for a timer that fires slightly early. The point is
        // that the 408 comes from waiting and not from an immediate refusal.
        EXPECT_GE(std::chrono::steady_clock::now() - begun, 30ms);
        EXPECT_EQ(answer.status, 408) << sent;
        EXPECT_EQ(bodyOf(answer), errorBody("timeout", "The request took too long."));
    }
}

// The deadline covers receiving the request, not answering it: the handler takes 150ms against a
// limit of 20ms, and the client still gets its 200.
TEST(HTTPServer, AHandlerSlowerThanTheDeadlineStillGivesTheAnswer) {
    HTTPServer server(
        0,
        [](HTTPRequest) -> QCoro::Task<HTTPResponse> {
            co_await QCoro::sleepFor(150ms);
            co_return HTTPResponse::json(200, {{"ok", true}});
        },
        20ms);
    Client client(server.start());
    client.send(getRequest);
    const Answer answer = parseAnswer(client.answer());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(bodyOf(answer), Json({{"ok", true}}));
}

TEST(HTTPServer, TheThirtyThirdConnectionIsClosedWithoutAByte) {
    HTTPServer server(0, echo());
    const auto port = server.start();
    std::vector<std::unique_ptr<Client>> open;
    // Held by pointer because a Client can be neither copied nor moved, which a growing vector of
    // plain Clients would need.
    for (int i = 0; i < HTTPServer::maxConnections; ++i) open.push_back(std::make_unique<Client>(port));
    // Connecting only puts a client in the kernel's backlog. The server must have accepted all of
    // them before the next connection is really one too many.
    ASSERT_TRUE(spinUntil([&] { return server.openConnections() == HTTPServer::maxConnections; }));

    Client refused(port);
    // The handshake succeeds even at the limit, since the kernel does it; the refusal shows as an
    // end of stream with no bytes before it.
    ASSERT_TRUE(refused.connected());
    EXPECT_EQ(refused.answer(), "");
    EXPECT_EQ(server.openConnections(), HTTPServer::maxConnections);

    open.front()->close();
    ASSERT_TRUE(spinUntil([&] { return server.openConnections() == HTTPServer::maxConnections - 1; }));
    Client next(port);
    next.send(getRequest);
    EXPECT_EQ(parseAnswer(next.answer()).status, 200);
}

// The first client ends its stream inside the head but could still read, so an empty answer there
// is the server's choice. The second leaves with 3 of its 10 body bytes sent. Both must give their
// places back.
TEST(HTTPServer, APeerThatStopsEarlyGetsNoAnswerAndCostsNothing) {
    HTTPServer server(0, echo());
    const auto port = server.start();
    {
        Client client(port);
        client.send("GET / HTTP/1.1\r\nHost: x\r\n");
        client.stopSending();
        EXPECT_EQ(client.answer(), "");
    }
    {
        Client client(port);
        client.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        // Makes sure the server has taken the connection before it is dropped; otherwise the final
        // count of 0 could be met without testing anything.
        ASSERT_TRUE(spinUntil([&] { return server.openConnections() == 1; }));
        client.close();
    }
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }));

    Client next(port);
    next.send(getRequest);
    EXPECT_EQ(parseAnswer(next.answer()).status, 200);
}

TEST(HTTPServer, APeerThatStopsSendingAfterAWholeRequestStillGetsTheAnswer) {
    Gate gate;
    HTTPServer server(0, gate.handler());
    Client client(server.start());
    client.send("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nok");
    client.stopSending();
    ASSERT_TRUE(spinUntil([&] { return gate.entered == 1; }));
    // Gives the server time to notice the end of the stream while the handler is still held, which
    // is the moment it might wrongly give up on the peer.
    spin(10ms);
    gate.open();
    const Answer answer = parseAnswer(client.answer());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(bodyOf(answer)["body"], "ok");
}

TEST(HTTPServer, BytesAfterAWholeRequestAreNotReadWhileTheHandlerWorks) {
    Gate gate;
    HTTPServer server(0, gate.handler());
    Client client(server.start());
    // The declared length of 3 ends the body at "abc". The second request right behind it must be
    // neither handled nor mixed into the first one's body.
    client.send("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return gate.entered == 1; }));

    // Keep offering bytes while the handler works: once the kernel's buffers are full the writes stall
    // for good, because the server takes nothing more from this connection.
    const std::string flood(64 * 1024, 'x');
    std::size_t offered = 0;
    int stalled = 0;
    // The 256 MiB cap ends the loop if the server does keep reading. Five refusals in a row are
    // needed because a single one may only mean the kernel is still moving bytes between its
    // buffers; any byte taken resets the count.
    while (stalled < 5 && offered < 256u * 1024 * 1024) {
        const std::size_t taken = client.offer(flood);
        offered += taken;
        stalled = taken == 0 ? stalled + 1 : 0;
        spin(taken == 0 ? 5ms : 0ms);
    }
    EXPECT_EQ(stalled, 5) << "the server kept reading: " << offered << " bytes taken";
    EXPECT_EQ(server.openConnections(), 1);
    EXPECT_EQ(gate.entered, 1);

    gate.open();
    EXPECT_EQ(parseAnswer(client.answer()).status, 200);
    // Still 1 after the answer: the second request in the stream was dropped, not served later.
    EXPECT_EQ(gate.left, 1);
    client.close();
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }));
}

TEST(HTTPServer, PortZeroPicksAFreePortAndATakenPortIsReportedAsInUse) {
    HTTPServer first(0, echo());
    const auto port = first.start();
    EXPECT_NE(port, 0);
    // The port asked for stays 0; only start() returns the port that was picked.
    EXPECT_EQ(first.requestedPort(), 0);

    HTTPServer second(port, echo());
    try {
        second.start();
        ADD_FAILURE() << "a second listener on the same port started";
    } catch (const HTTPServerError& error) {
        EXPECT_EQ(error, HTTPServerError::portInUse(port));
        EXPECT_EQ(error.message(), "Port " + std::to_string(port) + " is already in use.");
    }

    // Starting a server that is already listening is an error too.
    EXPECT_THROW(first.start(), HTTPServerError);
}

// A listener bound to every address, and so reachable from the network, also takes 127.0.0.2 and ::1,
// which every machine has; refusing them shows the bind is to 127.0.0.1 alone.
TEST(HTTPServer, ListensOnTheIPv4LoopbackAddressOnly) {
    HTTPServer server(0, echo());
    const auto port = server.start();

    // 0 when a connection to `address` on the port is taken, else the errno of connect.
    const auto connectionError = [port](int family, const char* address) {
        // Large enough for either address family; `size` tells connect which of the two layouts
        // was filled in.
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (family == AF_INET) {
            auto& to = reinterpret_cast<sockaddr_in&>(storage);
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            ::inet_pton(AF_INET, address, &to.sin_addr);
            size = sizeof to;
        } else {
            auto& to = reinterpret_cast<sockaddr_in6&>(storage);
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(port);
            ::inet_pton(AF_INET6, address, &to.sin6_addr);
            size = sizeof to;
        }
        const int fd = ::socket(family, SOCK_STREAM, 0);
        if (fd < 0) return errno;  // no IPv6 here at all: nothing can reach the port through it either
        // errno is saved before the descriptor is closed, because close may overwrite it.
        const int error = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0 ? 0 : errno;
        ::close(fd);
        return error;
    };

    EXPECT_EQ(connectionError(AF_INET, "127.0.0.1"), 0);  // the listener is there
    EXPECT_EQ(connectionError(AF_INET, "127.0.0.2"), ECONNREFUSED);
    // Accepts any error, as a machine without IPv6 reports something other than a refusal.
    EXPECT_NE(connectionError(AF_INET6, "::1"), 0);
}

TEST(HTTPServer, AfterStopNewConnectionsAreRefusedButARequestWithItsHandlerIsAnswered) {
    Gate gate;
    HTTPServer server(0, gate.handler());
    const auto port = server.start();
    Client waiting(port);
    waiting.send("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nlate");
    ASSERT_TRUE(spinUntil([&] { return gate.entered == 1; }));

    server.stop();
    spin(1ms);
    // If the listening socket were still open, the kernel would complete this connect without the
    // server's help, so a failure shows the socket itself is closed.
    EXPECT_FALSE(Client(port).connected());

    gate.open();
    const Answer answer = parseAnswer(waiting.answer());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(bodyOf(answer)["body"], "late");
}

TEST(HTTPServer, AFailingHandlerIsAnsweredAsAnInternalError) {
    // Covers the different places a failure can surface: in a coroutine resumed later, in one that
    // has not yet suspended, in the call itself, and in a handler that was never set. The client
    // must see the same 500 for all of them, without the exception's text.
    const std::vector<std::pair<std::string, HTTPServer::Handler>> handlers = {
        {"throws after suspending",
         [](HTTPRequest) -> QCoro::Task<HTTPResponse> {
             co_await QCoro::sleepFor(1ms);
             throw std::runtime_error("broken");
         }},
        {"throws at once",
         [](HTTPRequest) -> QCoro::Task<HTTPResponse> {
             throw 42;
             // Not reached, but the co_return is what makes this lambda a coroutine, so the
             // exception ends up in the task. The next handler has none and throws straight out of
             // the call. Throwing an int also covers exceptions not derived from std::exception.
             co_return HTTPResponse();
         }},
        {"throws before any task exists",
         [](HTTPRequest) -> QCoro::Task<HTTPResponse> { throw std::logic_error("no task"); }},
        {"is empty", HTTPServer::Handler()},
    };
    for (const auto& [name, handler] : handlers) {
        HTTPServer server(0, handler);
        Client client(server.start());
        client.send(getRequest);
        const Answer answer = parseAnswer(client.answer());
        EXPECT_EQ(answer.status, 500) << name;
        EXPECT_EQ(bodyOf(answer), errorBody("internal", "Something went wrong.")) << name;
    }
}

// A lambda coroutine reads its captures from the lambda object, not from its own frame. The
// handler therefore has to stay alive after the server is destroyed, or the resumed code could not
// reach the gate.
TEST(HTTPServer, AHandlerRunsToItsEndEvenWhenItsPeerAndServerAreGone) {
    Gate gate;
    auto server = std::make_unique<HTTPServer>(0, gate.handler());
    auto client = std::make_unique<Client>(server->start());
    client->send(getRequest);
    ASSERT_TRUE(spinUntil([&] { return gate.entered == 1; }));
    client.reset();
    server.reset();
    gate.open();
    EXPECT_TRUE(spinUntil([&] { return gate.left == 1; }));
    // `left` is raised before the coroutine returns, so this lets the rest of it finish while the
    // gate still exists.
    spin(5ms);
}

TEST(HTTPServer, RunningOutOfDescriptorsPausesAcceptingAndThenGoesOn) {
#ifdef ZORV_SANITIZED
    // The sanitizer runtime needs descriptors of its own (a pipe to probe memory, another to symbolize),
    // and this test leaves none; the plain build runs it.
    GTEST_SKIP() << "runs out of file descriptors, which the sanitizer runtime needs";
#endif
    std::vector<std::string> failures;
    HTTPServer server(0, echo());
    QObject::connect(&server, &HTTPServer::listenerFailed,
                     [&failures](const std::string& message) { failures.push_back(message); });
    const auto port = server.start();

    // Leave the process no descriptor to accept with, for several pauses: every accept fails with EMFILE.
    Client client(port);
    // open returns the lowest free number. The client has to be connected first, as its socket
    // needs a descriptor as well.
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit original{};
    ::getrlimit(RLIMIT_NOFILE, &original);
    rlimit lowered = original;
    // The limit is one above the highest number allowed. If the lowest free one is 12, then 0 to
    // 11 are in use and a limit of 12 leaves nothing to hand out.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    spin(4 * HTTPServer::acceptPause);
    // Stored now and checked after the limit is restored, so that reporting a failure does not
    // itself run short of descriptors.
    const int openWhileOut = server.openConnections();
    ::setrlimit(RLIMIT_NOFILE, &original);

    EXPECT_EQ(openWhileOut, 0);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // The caller waited in the backlog and is served once descriptors are back.
    client.send(getRequest);
    EXPECT_EQ(parseAnswer(client.answer()).status, 200);
    EXPECT_TRUE(failures.empty());
}

namespace {

// The descriptor of this process's listening socket on `port`, or -1.
int listeningDescriptor(std::uint16_t port) {
    // Tries each number in turn; closed descriptors and files fail the first call. SO_ACCEPTCONN
    // is what tells the listener from accepted connections, which share its local port.
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

}  // namespace

TEST(HTTPServer, AListenerThatReallyFailsClosesItsSocketBeforeItIsReported) {
    std::vector<std::string> failures;
    bool closedWhenReported = false;
    int listening = -1;
    HTTPServer server(0, echo());
    // The lambda runs directly inside the signal, so fcntl sees the descriptor exactly as it was
    // when the failure was reported. EBADF means the number is no longer open. `listening` is
    // captured by reference because it is known only after start().
    QObject::connect(&server, &HTTPServer::listenerFailed, [&](const std::string& message) {
        failures.push_back(message);
        closedWhenReported = ::fcntl(listening, F_GETFD) == -1 && errno == EBADF;
    });
    const auto port = server.start();
    listening = listeningDescriptor(port);
    ASSERT_GE(listening, 0);

    // Shut down, the socket leaves the listening state and every accept on it fails with EINVAL, an
    // error that no pause mends.
    ASSERT_EQ(::shutdown(listening, SHUT_RDWR), 0);
    ASSERT_TRUE(spinUntil([&] { return !failures.empty(); }, 2s));
    EXPECT_TRUE(closedWhenReported);
    EXPECT_FALSE(failures.front().empty());
    // Long enough for further accept attempts, which would show up as a second report.
    spin(2 * HTTPServer::acceptPause);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(Client(port).connected());
}

TEST(HTTPServer, BytesBeyondTheRequestDoNotCostTheClientItsAnswer) {
    // An answer much larger than the client's window is still partly with the server's kernel when the
    // last of it is handed over; a reset at that moment would throw that part away.
    const std::string large(1 << 20, 'z');
    HTTPServer server(0, [&large](HTTPRequest) -> QCoro::Task<HTTPResponse> {
        co_return HTTPResponse(200, {{"Content-Type", "text/plain"}}, large);
    });
    const auto port = server.start();
    const std::string beyond(64 * 1024, 'x');

    {
        Client client(port, 4096);
        // Closing a socket that still holds unread bytes makes TCP send a reset, so these 64 KiB
        // are what would put the answer at risk. The 4096-byte buffer keeps most of the 1 MiB body
        // on the server's side for longer.
        client.send(getRequest + beyond);
        const Answer answer = parseAnswer(client.answer());
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.size(), large.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two megabyte-long strings.
        EXPECT_TRUE(answer.body == large);
        // The connection stays open, and counted, until the client closes its end.
        spin(20ms);
        EXPECT_EQ(server.openConnections(), 1);
        client.close();
        EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }, 1s));
    }

    // A client that never closes holds its place for lingerTime, not longer.
    Client client(port);
    client.send(getRequest);
    EXPECT_EQ(parseAnswer(client.answer()).body.size(), large.size());
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return server.openConnections() == 0; }, HTTPServer::lingerTime + 2s));
    // The 500ms of slack is there because the server may start counting before the client has read
    // the last of the answer.
    EXPECT_GE(std::chrono::steady_clock::now() - answered, HTTPServer::lingerTime - 500ms);
}

TEST(HTTPServer, ClientsThatClosedAfterTheirAnswersMakeRoomAtOnce) {
    HTTPServer server(0, echo());
    const auto port = server.start();
    std::vector<std::unique_ptr<Client>> answered;
    for (int i = 0; i < HTTPServer::maxConnections; ++i) {
        answered.push_back(std::make_unique<Client>(port));
        answered.back()->send(getRequest);
    }
    for (auto& client : answered) EXPECT_EQ(parseAnswer(client->answer()).status, 200);
    // All places are still taken: the answers are complete, but no client has closed its end yet.
    ASSERT_EQ(server.openConnections(), HTTPServer::maxConnections);

    // Each client closes and comes straight back, before the server has had a turn to see it go.
    for (auto& client : answered) client->close();
    // The loop has not turned since the closes, so the server finds the new connection and the
    // departures together. It has to notice the free places before it decides to refuse.
    Client next(port);
    next.send(getRequest);
    EXPECT_EQ(parseAnswer(next.answer()).status, 200);
}
