#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <QFile>
#include <QString>
#include <QStringList>

#include "Bundle.h"

namespace zorv {

// Runs the update script of an app bundle through bash: the stage command waited for with its output
// captured, the swap command detached with its output in the update log.
namespace BundledScript {

inline constexpr const char* shell = "/bin/bash";
// The only PATH a script sees; the rest of the app's environment is passed on.
inline constexpr const char* path = "/usr/bin:/bin:/usr/sbin:/sbin";

struct Result {
    std::int32_t exitCode = 0;  // -1 when the script was killed by a signal
    std::string output;         // standard output and standard error as they interleaved
    bool operator==(const Result&) const = default;
};

struct LaunchError : std::exception {
    std::string description;
    explicit LaunchError(std::string d) : description(std::move(d)) {}
    const char* what() const noexcept override { return description.c_str(); }
};

// The bundle's resource `name`.sh, when it exists.
std::optional<QString> url(const QString& name, const Bundle& bundle);

// Blocks until the script has exited; never throws. A script that cannot be started gives exit code 1
// and the one line "error: failed to launch <file name>: <description>".
Result run(const QString& script, const QStringList& arguments);

// Starts the script in a session of its own and returns at once. Its output is appended to `log`'s file,
// or goes where the app's own output goes when there is no log. Throws LaunchError.
void launchDetached(const QString& script, const QStringList& arguments, const QFile* log);

// The last line that begins with "error: " (without that prefix), else the last non-blank line, else
// `fallback`.
std::string failureReason(std::string_view output, std::string_view fallback);

QStringList stageArguments(const QString& zip, const std::string& sha256, const QString& stagingFolder,
                           const std::string& requirement, std::int64_t installedBuild);
QStringList swapArguments(const QString& stagedApp, const QString& target, qint64 waitPid,
                          const std::string& requirement);

}  // namespace BundledScript

}  // namespace zorv
