#include "HeadlessShell.h"

#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

namespace zorv {

namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
int terminationPipe[2] = {-1, -1};

extern "C" void onTermination(int) {
    const char byte = 1;
    const ssize_t ignored = ::write(terminationPipe[0], &byte, 1);
    (void)ignored;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool HeadlessShell::isHeadless() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) == "offscreen") return true;
    return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
}

std::string HeadlessShell::line(const Startup::Phase& phase) {
    struct Visitor {
        std::string operator()(const Startup::Phase::Starting& starting) const {
            return "ZORV: starting, waiting for " + std::string(waitingFor(starting.step));
        }
        std::string operator()(const Startup::Phase::Stalled& stalled) const {
            return "ZORV: stalled, still waiting for " + std::string(waitingFor(stalled.step));
        }
        std::string operator()(const Startup::Phase::Running& running) const {
            std::string text = "ZORV: running, API on port " + std::to_string(running.port);
            if (running.adminPort == 0) return text + ", admin API off";
            return text + ", admin API on port " + std::to_string(running.adminPort);
        }
        std::string operator()(const Startup::Phase::Failed& failed) const { return "ZORV: failed: " + failed.message; }
    };
    return std::visit(Visitor{}, phase.value);
}

HeadlessShell::HeadlessShell(AppModel& model, std::FILE* out, QObject* parent)
    : QObject(parent), model_(model), out_(out) {
    connect(model_.startup(), &Startup::phaseChanged, this, &HeadlessShell::print);
    print();

    if (terminationPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) {
        terminationPipe[0] = terminationPipe[1] = -1;
        return;
    }
    termination_ = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, this);
    connect(termination_, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        const ssize_t ignored = ::read(terminationPipe[1], &byte, 1);
        (void)ignored;
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

HeadlessShell::~HeadlessShell() {
    if (termination_) std::signal(SIGTERM, SIG_DFL);
}

void HeadlessShell::print() {
    std::fprintf(out_, "%s\n", line(model_.startup()->phase()).c_str());
    std::fflush(out_);
}

}  // namespace zorv
