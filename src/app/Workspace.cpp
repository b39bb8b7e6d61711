/*
 * Hands addresses and files to the desktop through xdg-open and the session bus. The environment
 * given at construction serves twice: its PATH is searched for xdg-open, and the started process
 * receives it. Showing a file asks the file manager over D-Bus first and falls back to opening the
 * file's folder the way an address is opened.
 */
#include "Workspace.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroDBusPendingCall>

extern char** environ;

namespace zorv {

namespace {

// Walks PATH entry by entry and returns the first executable match. With "/usr/bin::/bin" the
// entries start at 0, 9 and 10; the one at 9 is empty and skipped, and after the last, start is
// 15, past the length of 14, which ends the loop.
std::optional<std::string> findOnPath(const std::string& name, const CommandEnvironment& environment) {
    const auto path = environment.find("PATH");
    const std::string folders = path != environment.end() ? path->second : std::string("/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= folders.size()) {
        // The last entry has no colon after it, so npos is cut down to the length of the string.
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

}  // namespace

CommandEnvironment currentEnvironment() {
    CommandEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // Only the first '=' splits an entry, so a value may contain more of them; an entry
        // without one, or with an empty name, is left out.
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

DesktopWorkspace::DesktopWorkspace(std::shared_ptr<CommandRunner> runner, CommandEnvironment environment)
    : runner_(std::move(runner)), environment_(std::move(environment)) {}

std::optional<std::string> DesktopWorkspace::opener() const { return findOnPath("xdg-open", environment_); }

QCoro::Task<bool> DesktopWorkspace::open(std::string url) {
    const std::optional<std::string> xdgOpen = opener();
    if (!xdgOpen) co_return false;
    // The coroutine's own reference keeps the runner alive while it is suspended, and no member is
    // read after the await.
    std::shared_ptr<CommandRunner> runner = runner_;
    std::vector<std::string> arguments{url};
    CommandEnvironment environment = environment_;
    try {
        QCoro::Task<CommandResult> running =
            runner->run(*xdgOpen, std::move(arguments), std::move(environment), openTimeout);
        const CommandResult result = co_await running;
        co_return result.status == 0;
    } catch (const CommandError&) {
        co_return false;
    }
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
        // An error reply, such as when no file manager owns that bus name, goes on to the fallback
        // below.
        if (reply.type() == QDBusMessage::ReplyMessage) co_return;
    }
    QCoro::Task<bool> opening = open(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()))
                                         .toString(QUrl::FullyEncoded)
                                         .toStdString());
    co_await opening;
}

}  // namespace zorv
