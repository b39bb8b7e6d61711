// A stand-alone loopback server that answers GET /healthz with {"ok":true}, for load runs
// (bench/healthz-load.sh). Prints "port N" once listening; runs until killed.
//
// usage: healthz_server [port]     (0 or nothing: any free port)

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <QCoreApplication>
#include <QTimer>

#include "HTTPServer.h"

using namespace zorv;

namespace {

QCoro::Task<HTTPResponse> healthz(HTTPRequest request) {
    if (request.path != "/healthz") co_return HTTPResponse::error(404, "not_found", "No such route.");
    if (request.method != "GET") {
        co_return HTTPResponse::error(405, "method_not_allowed", "That route does not take " + request.method + ".");
    }
    co_return HTTPResponse::json(200, {{"ok", true}});
}

void serve(HTTPServer& server) {
    try {
        const auto port = server.start();
        std::cout << "port " << port << std::endl;
    } catch (const HTTPServerError& error) {
        std::cerr << "healthz_server: " << error.message() << std::endl;
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto port = static_cast<std::uint16_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0);
    HTTPServer server(port, healthz);
    QObject::connect(&server, &HTTPServer::listenerFailed, [](const std::string& message) {
        std::cerr << "healthz_server: the listener stopped: " << message << std::endl;
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, &app, [&server] { serve(server); });
    return app.exec();
}
