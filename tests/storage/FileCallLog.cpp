#include "FileCallLog.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

// The test binary defines fsync and rename itself, so every call to them in it, the library under test
// included, comes here first and goes on to the next definition (the C library's).

namespace {

thread_local std::vector<std::string>* current = nullptr;

template <typename Function>
Function* next(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        ::fprintf(stderr, "FileCallLog: no %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<Function*>(found);
}

// Writes a call down unless nothing records on this thread; errno is left as it was.
template <typename Describe>
void note(Describe describe) {
    if (!current) return;
    const int saved = errno;
    std::vector<std::string>* log = std::exchange(current, nullptr);  // describe() may call in here again
    log->push_back(describe());
    current = log;
    errno = saved;
}

std::string pathOf(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
    return size < 0 ? "descriptor " + std::to_string(fd) : std::string(target, static_cast<std::size_t>(size));
}

}  // namespace

FileCallLog::FileCallLog() : outer_(std::exchange(current, &calls_)) {}

FileCallLog::~FileCallLog() { current = outer_; }

extern "C" int fsync(int fd) {
    static auto* const real = next<int(int)>("fsync");
    note([&] { return "fsync " + pathOf(fd); });
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto* const real = next<int(const char*, const char*) noexcept>("rename");
    note([&] { return std::string("rename ") + from + " " + to; });
    return real(from, to);
}
