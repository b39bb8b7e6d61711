#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "RunningCopy.h"

namespace zorv {

// One running copy per data folder: whoever holds an flock on the file "ZORV.lock" in the support
// folder serves the API and owns the files beside it, whatever the session's runtime folder. The lock
// dies with its holder, so a crashed copy never blocks the next one. The holder writes its process id
// and build into the file, which is all a second copy can learn about it.
namespace InstanceLock {

constexpr const char* fileName = "ZORV.lock";

// Takes the lock for the rest of this process's life and writes this process's id and `build` into the
// file. When another process holds it, gives that process as the file names it. Gives nothing when this
// process holds the lock (also from an earlier call). Throws std::runtime_error, with a sentence that
// names the file, when no check is possible: the file cannot be opened, is a symbolic link or not this
// user's, or is held by a process that never names itself.
std::optional<RunningCopy> claim(const std::filesystem::path& file, const std::optional<std::string>& build);

// The holder's file text: the process id, a line feed, the build (empty when none) and a line feed.
std::string contents(std::int64_t pid, const std::optional<std::string>& build);
// The holder named by a file's text; nothing when the text names no process id.
std::optional<RunningCopy> parse(const std::string& text);

}  // namespace InstanceLock

}  // namespace zorv
