/*
 * Finds shell scripts among a bundle's resources and runs them under bash in two ways, both set up
 * by prepare(). run() waits and hands back exit code and output, while launchDetached() lets the
 * script outlive the app and reports only a failed start. Their arguments come from
 * stageArguments() or swapArguments(), and failureReason() reduces captured output to one line. No
 * state is kept between calls.
 */
#include "BundledScript.h"

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace zorv {

namespace {

QProcessEnvironment scriptEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH, so the commands a script finds do not depend on how the app was
    // started.
    environment.insert(QStringLiteral("PATH"), QString::fromLatin1(BundledScript::path));
    return environment;
}

void prepare(QProcess& process, const QString& script, const QStringList& arguments) {
    process.setProgram(QString::fromLatin1(BundledScript::shell));
    process.setArguments(QStringList{script} + arguments);
    process.setProcessEnvironment(scriptEnvironment());
    // A script that reads standard input gets end of file at once; otherwise it could wait for
    // input forever, and run() with it, since that has no timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    // Relative paths in the arguments resolve against the root folder, so callers need to pass
    // absolute ones.
    process.setWorkingDirectory(QStringLiteral("/"));
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::optional<QString> BundledScript::url(const QString& name, const Bundle& bundle) {
    const QString path = QDir(bundle.resourcesPath()).filePath(name + QLatin1String(".sh"));
    // A folder of that name does not count as the script.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

BundledScript::Result BundledScript::run(const QString& script, const QStringList& arguments) {
    QProcess process;
    prepare(process, script, arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // Reached when bash itself cannot start. A missing script still starts bash, which then exits
    // with 127 and its own message in the output.
    if (!process.waitForStarted(-1)) {
        return {1, "error: failed to launch " + QFileInfo(script).fileName().toStdString() + ": " +
                       process.errorString().toStdString()};
    }
    // QProcess drains the pipe into its buffer while waiting, so a script with much output does
    // not stall and one read afterwards gets everything.
    process.waitForFinished(-1);
    const QByteArray output = process.readAll();
    // exitCode() has no valid value after a crash, hence the separate -1.
    const std::int32_t code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Invalid UTF-8 becomes U+FFFD.
    return {code, QString::fromUtf8(output).toStdString()};
}

void BundledScript::launchDetached(const QString& script, const QStringList& arguments, const QFile* log) {
    // bash would start and fail at once, after the app has quit for good; refuse while the app still runs.
    const QFileInfo file(script);
    if (!file.isFile() || !file.isReadable())
        throw LaunchError("The installer " + file.fileName().toStdString() + " is not in " +
                          file.absolutePath().toStdString());
    QProcess process;
    prepare(process, script, arguments);
    if (log) {
        // Append keeps what the log already holds; the default mode would truncate it.
        process.setStandardOutputFile(log->fileName(), QIODevice::Append);
        process.setStandardErrorFile(log->fileName(), QIODevice::Append);
    }
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw LaunchError("could not start " + std::string(shell) + ": " + process.errorString().toStdString());
}

std::string BundledScript::failureReason(std::string_view output, std::string_view fallback) {
    std::vector<std::string_view> lines;
    // Splits without copying: the views point into output. For "a\n\nb" the ends are 1, 2 and 4,
    // which keeps "a" and "b" and drops the empty line. Without a final newline, end becomes the
    // size and at passes it, ending the loop.
    for (std::size_t at = 0; at <= output.size();) {
        const std::size_t end = std::min(output.find('\n', at), output.size());
        if (end > at) lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    constexpr std::string_view prefix = "error: ";
    // An error line wins over later ordinary ones: "error: x\ndone" gives "x". The launch failure
    // text of run() has the same form.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->starts_with(prefix)) return std::string(line->substr(prefix.size()));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (!blank(*line)) return std::string(*line);
    return std::string(fallback);
}

QStringList BundledScript::stageArguments(const QString& zip, const std::string& sha256, const QString& stagingFolder,
                                          const std::string& requirement, std::int64_t installedBuild) {
    // Each element reaches the script as one argument with no shell parsing in between, so paths
    // with spaces and the quotes inside the requirement need no escaping.
    return {QStringLiteral("stage"),
            QStringLiteral("--zip"),
            zip,
            QStringLiteral("--sha256"),
            QString::fromStdString(sha256),
            QStringLiteral("--dir"),
            stagingFolder,
            QStringLiteral("--requirement"),
            QString::fromStdString(requirement),
            QStringLiteral("--installed-build"),
            QString::number(installedBuild)};
}

QStringList BundledScript::swapArguments(const QString& stagedApp, const QString& target, qint64 waitPid,
                                         const std::string& requirement) {
    return {QStringLiteral("swap"),
            QStringLiteral("--staged"),
            stagedApp,
            QStringLiteral("--target"),
            target,
            QStringLiteral("--wait-pid"),
            QString::number(waitPid),
            QStringLiteral("--requirement"),
            QString::fromStdString(requirement)};
}

}  // namespace zorv
