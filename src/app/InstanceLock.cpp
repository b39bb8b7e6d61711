#include "InstanceLock.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

namespace zorv::InstanceLock {

namespace {

// A holder writes its file right after taking the lock; a reader that comes in between sees an old or
// empty text and looks again for this long.
constexpr int readAttempts = 50;
constexpr std::chrono::milliseconds readPause{20};

// Lock files this process holds, by path. Their descriptors stay open until the process ends.
std::mutex heldLock;
std::map<std::string, int>& held() {
    static std::map<std::string, int> files;
    return files;
}

bool isAlive(std::int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    off_t offset = 0;
    while (text.size() < 4096) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

// Writes over the old text first and cuts it after, so a reader never meets an empty file between the two.
void writeHolder(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

}  // namespace

std::filesystem::path defaultPath(const std::string& identifier) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder =
        runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::path(QDir::tempPath().toStdString());
    return folder / (identifier + ".lock");
}

std::string contents(std::int64_t pid, const std::optional<std::string>& build) {
    return std::to_string(pid) + "\n" + build.value_or("") + "\n";
}

std::optional<RunningCopy> parse(const std::string& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string::npos || end == 0) return std::nullopt;
    RunningCopy copy;
    const char* first = text.data();
    const auto [at, error] = std::from_chars(first, first + end, copy.pid);
    if (error != std::errc() || at != first + end || copy.pid <= 0) return std::nullopt;
    const std::size_t buildEnd = text.find('\n', end + 1);
    if (buildEnd != std::string::npos && buildEnd > end + 1) copy.build = text.substr(end + 1, buildEnd - end - 1);
    return copy;
}

std::optional<RunningCopy> claim(const std::filesystem::path& file, const std::optional<std::string>& build) {
    std::lock_guard guard(heldLock);
    if (held().contains(file.string())) return std::nullopt;

    // O_NOFOLLOW and the owner check: the temporary folder is shared, and another user's file there must
    // neither redirect our write nor stand in for a running copy of ours.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return std::nullopt;
    }

    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        writeHolder(fd, contents(::getpid(), build));
        held().emplace(file.string(), fd);
        return std::nullopt;
    }
    if (errno != EWOULDBLOCK) {
        ::close(fd);
        return std::nullopt;
    }

    std::optional<RunningCopy> holder;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        holder = parse(readAll(fd));
        if (holder && holder->pid != ::getpid() && isAlive(holder->pid)) break;
        holder.reset();
        std::this_thread::sleep_for(readPause);
    }
    ::close(fd);
    return holder;
}

}  // namespace zorv::InstanceLock
