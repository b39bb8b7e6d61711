/*
 * Carries an update from feed check to restart as a state machine held in state_. check and
 * install both refuse to start while the state is Checking or Installing, so the two never
 * overlap. install settles the script, the code requirement and the paths first; runInstall then
 * downloads, stage runs the script on a worker thread, and handOffAndQuit launches the staged
 * script and quits. The member coroutines take their inputs by value and hold a QPointer to the
 * updater, which they test after each wait before touching a member.
 */
#include "Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include "BundledScript.h"
#include "CodeRequirement.h"
#include "Detach.h"
#include "Json.h"
#include "UpdateFeed.h"

namespace zorv {

namespace {

// U+2026
const std::string ellipsis = "\xE2\x80\xA6";

// Only composes the path; nothing is created on disk here. The fresh UUID keeps two runs from
// sharing a folder.
QString newTemporaryFolder(const char* prefix) {
    return QDir(QDir::tempPath())
        .filePath(QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. Callers come here
// only when their result is absent, which means their catch block has run.
UpdateFailure failureOf(const std::exception_ptr& error, std::string_view fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return UpdateFailure::from(e.what(), fallback);
    } catch (...) {
        // There is no text to show, so the fallback becomes the summary and the detail stays
        // absent.
        return UpdateFailure::from("", fallback);
    }
}

}  // namespace

Updater::Updater(QObject* parent) : Updater(Options{}, parent) {}

Updater::Updater(Options options, QObject* parent)
    : QObject(parent),
      bundle_(options.bundle ? *options.bundle : Bundle::main()),
      network_(options.network),
      quit_(options.quit ? std::move(options.quit) : [] { QCoreApplication::quit(); }),
      firstCheck_(options.firstCheck),
      interval_(options.interval),
      logPath_(options.logPath ? *options.logPath : logURL()),
      now_(options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); }),
      state_{State::Idle{}},
      installed_(options.bundle ? InstalledVersion(options.bundle->infoDictionary()) : InstalledVersion::current()),
      canInstall_(bundle_.isAppBundle()) {
    // Six hours are meant as six hours, not give or take a coarse timer's slack.
    loop_.setSingleShot(true);
    loop_.setTimerType(Qt::PreciseTimer);
    connect(&loop_, &QTimer::timeout, this, &Updater::automaticCheck);
}

Updater::~Updater() = default;

// Returns a copy, so install can go on using the release after it has replaced the Available
// state.
std::optional<ReleaseVersion> Updater::available() const {
    if (const auto* available = std::get_if<State::Available>(&state_.value)) return available->release;
    return std::nullopt;
}

bool Updater::isWorking() const {
    return std::holds_alternative<State::Checking>(state_.value) ||
           std::holds_alternative<State::Installing>(state_.value);
}

// The new state is stored before the signal goes out, so a slot that reads state() sees the new
// value.
void Updater::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void Updater::setLastChecked(Timestamp time) {
    if (time == lastChecked_) return;
    lastChecked_ = time;
    Q_EMIT lastCheckedChanged();
}

void Updater::fail(UpdateFailure failure) { setState(State{State::Failed{std::move(failure)}}); }

// Stops only the timer: a check that is already under way runs to its end.
void Updater::startAutomaticChecks(std::function<bool()> enabled) {
    loop_.stop();
    enabled_ = nullptr;
    if (!installed_.feed) return;
    enabled_ = std::move(enabled);
    loop_.start(firstCheck_);
}

void Updater::automaticCheck() {
    // The timer belongs to this object, so it cannot fire once the updater is gone.
    if (enabled_ && enabled_())
        if (std::optional<QCoro::Task<>> checking = check(true)) detach(std::move(*checking));
    // Rearms the single-shot timer even when the check was disabled or refused, otherwise the loop
    // would end there. The interval does not wait for the check to finish.
    loop_.start(interval_);
}

std::optional<QCoro::Task<>> Updater::check(bool quietly) {
    if (isWorking()) return std::nullopt;
    // Copied before Checking overwrites it, so that a quiet failure can put it back.
    State before = state_;
    setState(State{State::Checking{}});
    // A bundle without a readable build counts as build 0, so every positive build on the feed is
    // newer.
    return runCheck(quietly, std::move(before), installed_.feed, installed_.build.value_or(0));
}

QCoro::Task<> Updater::runCheck(bool quietly, State before, std::optional<std::string> feed,
                                std::int64_t installedBuild) {
    // The updater may be destroyed while this coroutine is suspended; the QPointer then turns
    // null, whereas `this` would dangle.
    const QPointer<Updater> self(this);
    std::optional<ReleaseVersion> release;
    std::exception_ptr error;
    try {
        // Inside the try, so a missing or non-https feed ends as an ordinary failed check.
        const QUrl url = UpdateFeed::validated(feed);
        release = co_await UpdateFeed::latest(url, network_.data());
    } catch (...) {
        // Only stored here, so that success and failure both pass the self test before a member is
        // used.
        error = std::current_exception();
    }
    if (!self) co_return;
    // Failed checks count as well, quiet ones included.
    setLastChecked(now_());
    if (release) {
        // Strictly greater: with build 120 installed, 120 on the feed means up to date and 121 is
        // offered.
        if (release->build > installedBuild)
            setState(State{State::Available{*release}});
        else
            setState(State{State::UpToDate{}});
        co_return;
    }
    const UpdateFailure failure = failureOf(error, "Update check failed");
    // A quiet failure after Available keeps the offer on show, and one after Failed keeps the
    // older failure.
    if (quietly && !std::holds_alternative<State::Idle>(before.value))
        setState(std::move(before));
    else
        fail(failure);
}

void Updater::install() {
    if (isWorking() || !canInstall_) return;
    const auto release = available();
    if (!release) return;

    // The script and the requirement are settled before the download, so a bundle lacking either
    // fails without any transfer.
    const auto script = BundledScript::url(QStringLiteral("update-zorv"), bundle_);
    if (!script) return fail({"The update script is missing", "update-zorv.sh is not in the app bundle"});
    std::string requirement;
    try {
        requirement = CodeRequirement::running(bundle_);
    } catch (const std::exception& e) {
        return fail(UpdateFailure::from(e.what(), "Can't verify updates"));
    }
    const std::int64_t installedBuild = installed_.build.value_or(0);
    const QString staging = newTemporaryFolder("zorv-update-");
    setState(State{State::Installing{"Downloading build " + std::to_string(release->build) + ellipsis}});
    // The task runs at once up to its first suspension, so Installing has to be set before this
    // call.
    detach(runInstall(*script, requirement, installedBuild, installed_.feed, staging));
}

QCoro::Task<> Updater::runInstall(QString script, std::string requirement, std::int64_t installedBuild,
                                  std::optional<std::string> feed, QString stagingFolder) {
    const QPointer<Updater> self(this);
    std::optional<UpdateFeed::Download> download;
    std::exception_ptr error;
    try {
        const QUrl url = UpdateFeed::validated(feed);
        download = co_await UpdateFeed::download(url, network_.data());
    } catch (...) {
        error = std::current_exception();
    }
    // Covers a refused feed address as well as a failed transfer.
    if (!download) {
        if (self) fail(failureOf(error, "Download failed"));
        co_return;
    }
    // The zip lies in a folder made for this one download, and removing that folder is this
    // coroutine's duty.
    const QString zipFolder = QFileInfo(download->zip).absolutePath();
    if (!self) {
        QDir(zipFolder).removeRecursively();
        co_return;
    }
    // The download read version.json again, so this build can differ from the one first announced:
    // offered 120, the feed now at 121, and this line says 121.
    setState(State{State::Installing{"Installing build " + std::to_string(download->build) + ellipsis}});

    const std::optional<std::string> reason =
        co_await stage(script, download->zip, download->sha256, requirement, installedBuild, stagingFolder);
    // Done before the self test and whatever the outcome, so the zip does not stay behind when the
    // updater is gone.
    QDir(zipFolder).removeRecursively();
    if (!self) co_return;
    if (reason)
        fail(UpdateFailure::from(*reason, "Install failed"));
    else
        handOffAndQuit(stagingFolder, requirement);
}

QCoro::Task<std::optional<std::string>> Updater::stage(QString script, QString zip, std::string sha256,
                                                       std::string requirement, std::int64_t installedBuild,
                                                       QString stagingFolder) {
    // The worker gets copies of the script path and arguments and touches no updater state.
    const QStringList arguments =
        BundledScript::stageArguments(zip, sha256, stagingFolder, requirement, installedBuild);
    // The script blocks its thread until it exits; the main thread stays free meanwhile.
    QFuture<BundledScript::Result> running =
        QtConcurrent::run([script, arguments] { return BundledScript::run(script, arguments); });
    const BundledScript::Result result = co_await running;
    if (result.exitCode == 0) co_return std::nullopt;
    // Any non-zero exit clears what was staged, so the caller has only the reason to handle.
    QDir(stagingFolder).removeRecursively();
    co_return BundledScript::failureReason(result.output, "Install failed");
}

// Needs a successful stage: both the new app and the script started here are taken from the
// staging folder. The script is not run from bundle_, which the swap is to replace.
void Updater::handOffAndQuit(const QString& stagingFolder, const std::string& requirement) {
    const QDir staging(stagingFolder);
    const QStringList arguments = BundledScript::swapArguments(
        staging.filePath(QStringLiteral("ZORV.app")), bundle_.path(), QCoreApplication::applicationPid(), requirement);
    // A log that cannot be opened is null and does not stop the update here.
    const std::unique_ptr<QFile> log = openLog(logPath_, now_());
    try {
        BundledScript::launchDetached(staging.filePath(QStringLiteral("update-zorv.sh")), arguments, log.get());
    } catch (const std::exception& e) {
        // The script did not start, so nothing else will use the staging folder.
        QDir(stagingFolder).removeRecursively();
        return fail({"Couldn't start the installer", std::string(e.what())});
    }
    // Staying in Installing keeps isWorking true, so no check or install can start while the
    // application winds down.
    setState(State{State::Installing{"Restarting" + ellipsis}});
    quit_();
}

QString Updater::logURL() {
    // Worked out once per process; later changes to the environment have no effect.
    static const QString path = [] {
        QString state = qEnvironmentVariable("XDG_STATE_HOME");
        // Relative values are invalid and ignored.
        if (state.isEmpty() || QDir::isRelativePath(state))
            state = QDir::home().filePath(QStringLiteral(".local/state"));
        return QDir(state).filePath(QStringLiteral("ZORV/updater.log"));
    }();
    return path;
}

std::unique_ptr<QFile> Updater::openLog(const QString& path, std::chrono::system_clock::time_point now) {
    // The result is not tested, because a folder that could not be made shows up as a failed open
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    // Append: the log is never truncated or rotated here.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) return nullptr;
    const std::string header =
        "--- " + ISO8601::format(std::chrono::floor<std::chrono::seconds>(now)) + " update started ---\n";
    file->write(header.data(), qint64(header.size()));
    // QFile buffers writes; the flush puts the header into the file before the log is handed to
    // the launch.
    file->flush();
    return file;
}

}  // namespace zorv
