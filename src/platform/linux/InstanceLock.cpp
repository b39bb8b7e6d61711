#include "InstanceLock.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

[[noreturn]] void cannotLock(const std::filesystem::path& file, const std::string& reason) {
    throw std::runtime_error("Could not lock the file " + file.string() + ": " + reason + ".");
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

    // O_NOFOLLOW and the owner check: a link or someone else's file must neither redirect our write nor
    // stand in for a running copy of ours.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) cannotLock(file, std::generic_category().message(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        cannotLock(file, "it is not a plain file of this user");
    }

    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        writeHolder(fd, contents(::getpid(), build));
        held().emplace(file.string(), fd);
        return std::nullopt;
    }
    if (errno != EWOULDBLOCK) {
        const int error = errno;
        ::close(fd);
        cannotLock(file, std::generic_category().message(error));
    }

    // Held by another process. A text that names a process which has ended is the previous holder's,
    // not yet overwritten; one still naming no live process after the pause names a holder we cannot
    // see (another process namespace), and it is still the holder.
    std::optional<RunningCopy> named;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        const std::optional<RunningCopy> holder = parse(readAll(fd));
        if (holder && holder->pid != ::getpid()) {
            named = holder;
            if (isAlive(holder->pid)) break;
        }
        std::this_thread::sleep_for(readPause);
    }
    ::close(fd);
    if (!named) cannotLock(file, "another process holds it without naming itself");
    return named;
}

}  // namespace zorv::InstanceLock
