#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zorv::Files {

// Each answers 0 on success or the errno of the step that failed.

// Like `mkdir -p`, but every folder it makes gets exactly `mode` whatever the umask; folders that already
// exist keep theirs. Something other than a folder in the way is ENOTDIR. On a failure `failedAt`, when
// given, names the folder of the step that failed.
int makeFolders(const std::filesystem::path& folder, mode_t mode = 0700, std::filesystem::path* failedAt = nullptr);

int readWhole(const std::filesystem::path& file, std::string& bytes);

int writeAll(int fd, std::string_view bytes);

// Replaces `file` in one rename, so a reader sees the old or the new contents and never a part. The bytes
// go to `temporary` beside it (a leftover is removed first and never written through, so a link planted
// there cannot redirect the write) and are flushed to disk before the rename, and the folder after it,
// so a power cut cannot leave an empty or partial file. `exactMode` sets the new file's mode whatever the
// umask; without it the file gets the system's default mode. The folder must exist.
int replaceAtomically(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& temporary,
                      std::optional<mode_t> exactMode);

// What a temporary file beside the one it replaces is named after it.
constexpr std::string_view temporarySuffix = ".tmp";

// replaceAtomically through the file's name plus temporarySuffix.
int writeAtomically(const std::filesystem::path& file, std::string_view bytes, std::optional<mode_t> exactMode);

// A regular file (through links) that this process may execute.
bool isExecutableFile(const std::string& path);

}  // namespace zorv::Files
