/*
 * Wraps the POSIX calls for making folders and for reading, writing and replacing files, reporting
 * failures as errno values. replaceAtomically() fills a temporary file through writeAll(), flushes
 * and closes it, and only then renames it over the target; a failure after the temporary was made
 * removes it again. writeAtomically() merely supplies the temporary's name.
 */
#include "Files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

namespace fs = std::filesystem;

namespace {

// Closes on every path out; the write path closes explicitly to see close's own error.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int close() {
        const int result = ::close(fd);
        // Cleared even when close failed, so the destructor cannot close the number again after
        // another thread has been given it.
        fd = -1;
        return result == 0 ? 0 : errno;
    }
};

bool isDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int Files::makeFolders(const fs::path& folder, mode_t mode, fs::path* failedAt) {
    fs::path partial;
    const auto failed = [&](int error) {
        if (failedAt) *failedAt = partial;
        return error;
    };
    // For /a/b the parts are "/", "a" and "b", so partial runs through "/", "/a" and "/a/b". An
    // empty path makes nothing and answers 0.
    for (const fs::path& part : folder) {
        partial /= part;
        struct stat info {};
        if (::stat(partial.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
            continue;
        }
        if (errno != ENOENT) return failed(errno);
        if (::mkdir(partial.c_str(), mode) != 0) {
            if (errno == EEXIST && isDirectory(partial)) continue;  // made by someone else meanwhile
            return failed(errno);
        }
        // mkdir takes the umask's bits out of mode (0770 under 022 becomes 0750), so the exact
        // mode has to be set afterwards.
        if (::chmod(partial.c_str(), mode) != 0) return failed(errno);
    }
    return 0;
}

// A failed open leaves bytes untouched, but a read error midway leaves the part read so far, so
// the contents count only when the answer is 0.
int Files::readWhole(const fs::path& file, std::string& bytes) {
    FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.fd < 0) return errno;
    bytes.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(input.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) return 0;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// write may take fewer bytes than offered: if 4 of 10 go in, the loop offers the other 6. After an
// error some bytes may already be in the file, and undoing that is up to the caller.
int Files::writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int Files::replaceAtomically(const fs::path& file, std::string_view bytes, const fs::path& temporary,
                             std::optional<mode_t> exactMode) {
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return errno;
    FileDescriptor output(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exactMode.value_or(0666)));
    if (output.fd < 0) return errno;
    // The caller's errno arrives as an argument, read before unlink runs, so the clean-up cannot
    // overwrite the error that is reported.
    const auto abandon = [&](int error) {
        ::unlink(temporary.c_str());
        return error;
    };
    if (exactMode && ::fchmod(output.fd, *exactMode) != 0) return abandon(errno);
    if (const int error = writeAll(output.fd, bytes)) return abandon(error);
    if (::fsync(output.fd) != 0) return abandon(errno);
    if (const int error = output.close()) return abandon(error);
    if (::rename(temporary.c_str(), file.c_str()) != 0) return abandon(errno);

    // The new contents are in place for every reader now. Failing to flush the folder only risks the old,
    // complete file coming back after a power cut, so it is no reason to report the write as failed.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd >= 0) ::fsync(directory.fd);
    return 0;
}

int Files::writeAtomically(const fs::path& file, std::string_view bytes, std::optional<mode_t> exactMode) {
    fs::path temporary = file;
    // The name is fixed for each target, so writers of one file must take turns: a second one
    // would unlink the temporary of the first.
    temporary += temporarySuffix;
    return replaceAtomically(file, bytes, temporary, exactMode);
}

bool Files::isExecutableFile(const std::string& path) {
    struct stat info {};
    // The regular-file test matters because on a folder X_OK means permission to search it, which
    // would pass.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace zorv
