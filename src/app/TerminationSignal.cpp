/*
 * Turns SIGTERM into an ordinary end of the Qt event loop: the handler writes one byte into a
 * socket pair, and a notifier on the other end reads it and calls quit outside the signal context.
 */
#include "TerminationSignal.h"

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

namespace zorv {

namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
int terminationSocket[2] = {-1, -1};

extern "C" void onTermination(int) {
    const char byte = 1;
    const ssize_t ignored = ::write(terminationSocket[0], &byte, 1);
    (void)ignored;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    // The pair belongs to the process and stays open after this object is gone, so a later
    // instance reuses it. If it cannot be made, notifier_ stays null and SIGTERM keeps its present
    // action.
    if (terminationSocket[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationSocket) != 0) {
        terminationSocket[0] = terminationSocket[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(terminationSocket[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        const ssize_t ignored = ::read(terminationSocket[1], &byte, 1);
        (void)ignored;
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal() {
    if (notifier_) std::signal(SIGTERM, SIG_DFL);
}

}  // namespace zorv
