#include "DesktopWorkspace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroFuture>

namespace zorv {

namespace {

std::optional<std::string> findOnPath(const std::string& name, const CommandEnvironment& environment) {
    const auto path = environment.find("PATH");
    const std::string folders = path != environment.end() ? path->second : std::string("/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        // An empty entry and relative entries name the working folder, which is no place to look for a handler.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Starts the program in a session of its own, reading from and writing to /dev/null, with default
// signal handling: a handler that keeps running must not share our terminal or process group, nor
// block on a pipe that nobody reads any more. Gives its process id, or nothing when it did not start.
std::optional<pid_t> spawnOnItsOwn(const std::string& program, const std::vector<std::string>& arguments,
                                   const CommandEnvironment& environment) {
    if (holdsNul(program) || std::any_of(arguments.begin(), arguments.end(), holdsNul)) return std::nullopt;
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        if (name.empty() || name.find('=') != std::string::npos || holdsNul(name) || holdsNul(value)) {
            return std::nullopt;
        }
        entries.push_back(name + "=" + value);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, "/");

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::nullopt;
    return pid;
}

// How a started handler answered within the wait.
enum class HandlerAnswer { took, refused, stillRunning };

HandlerAnswer statusAnswer(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? HandlerAnswer::took : HandlerAnswer::refused;
}

// Waits at most `wait` for the child to end and reports how; then, on the same thread, reaps a child
// that is still running whenever it ends, so it never lingers as a zombie. Nothing here ends it.
void watch(pid_t pid, std::chrono::milliseconds wait, QPromise<HandlerAnswer>& promise) {
    const auto report = [&](HandlerAnswer answer) {
        promise.addResult(answer);
        promise.finish();
    };
    const auto reaped = [&](int flags) -> std::optional<int> {
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, flags);
            if (r == pid) return status;
            if (r < 0 && errno == EINTR) continue;
            // Reaped by someone else (SIGCHLD ignored, say): its status is lost, so nothing was taken.
            if (r < 0) return -1;
            return std::nullopt;  // still running
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + wait;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> status;
    for (;;) {
        status = reaped(WNOHANG);
        if (status) break;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Without a pidfd the child's end is looked for every 20 ms.
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    if (status) {
        report(*status < 0 ? HandlerAnswer::refused : statusAnswer(*status));
        return;
    }
    report(HandlerAnswer::stillRunning);
    reaped(0);
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(CommandEnvironment environment, std::chrono::milliseconds handlerWait)
    : environment_(std::move(environment)), handlerWait_(handlerWait) {}

std::optional<std::string> DesktopWorkspace::opener() const { return findOnPath("xdg-open", environment_); }

QCoro::Task<bool> DesktopWorkspace::open(std::string url) {
    const std::optional<std::string> xdgOpen = opener();
    if (!xdgOpen) co_return false;
    const std::optional<pid_t> pid = spawnOnItsOwn(*xdgOpen, {url}, environment_);
    if (!pid) co_return false;

    QPromise<HandlerAnswer> promise;
    QFuture<HandlerAnswer> future = promise.future();
    promise.start();
    try {
        // A thread of its own: after the wait it stays to reap a handler that may run for hours.
        std::thread([pid = *pid, wait = handlerWait_, promise = std::move(promise)]() mutable {
            watch(pid, wait, promise);
        }).detach();
    } catch (const std::system_error&) {
        // Nobody can wait for it now; the handler runs on, and whether it took the address is unknown.
        co_return false;
    }
    const HandlerAnswer answer = co_await future;
    co_return answer != HandlerAnswer::refused;
}

QCoro::Task<void> DesktopWorkspace::reveal(std::filesystem::path file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
        call << QStringList{uri} << QString();
        QDBusPendingCall pending = bus.asyncCall(call);
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ReplyMessage) co_return;
    }
    QCoro::Task<bool> opening = open(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()))
                                         .toString(QUrl::FullyEncoded)
                                         .toStdString());
    co_await opening;
}

}  // namespace zorv
