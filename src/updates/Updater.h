#pragma once

// Self-update: the feed, bounded downloads, the code requirement and the update script.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "Bundle.h"
#include "Versions.h"

namespace zorv {

// The app's self-updater, on the main thread. It checks the feed 10 s after startAutomaticChecks and then
// every 6 hours, and when the owner asks; installs a newer build through the bundle's update script; and
// quits so that the script can swap the bundle. Every failure ends in the `failed` state; nothing throws.
// Observed fields are Qt properties whose change signals fire only when the value differs.
class Updater : public QObject {
    Q_OBJECT

public:
    struct State {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Checking {
            bool operator==(const Checking&) const = default;
        };
        struct UpToDate {
            bool operator==(const UpToDate&) const = default;
        };
        struct Available {
            ReleaseVersion release;
            bool operator==(const Available&) const = default;
        };
        struct Installing {
            std::string progress;  // the line shown to the owner
            bool operator==(const Installing&) const = default;
        };
        struct Failed {
            UpdateFailure failure;
            bool operator==(const Failed&) const = default;
        };

        std::variant<Idle, Checking, UpToDate, Available, Installing, Failed> value;

        bool operator==(const State&) const = default;
    };

    using Timestamp = std::optional<std::chrono::system_clock::time_point>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::seconds checkInterval{21'600};
    static constexpr std::chrono::seconds firstCheckDelay{10};

    // What tests replace; the defaults are the app's.
    struct Options {
        std::optional<Bundle> bundle;              // absent: the bundle this process runs from
        QNetworkAccessManager* network = nullptr;  // absent: a fresh manager per download
        std::function<void()> quit;                // absent: QCoreApplication::quit
        std::chrono::milliseconds firstCheck = Updater::firstCheckDelay;
        std::chrono::milliseconds interval = Updater::checkInterval;
        std::optional<QString> logPath;  // absent: logURL()
        Clock now;                       // absent: the system clock
    };

    Q_PROPERTY(zorv::Updater::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(zorv::Updater::Timestamp lastChecked READ lastChecked NOTIFY lastCheckedChanged)
    Q_PROPERTY(zorv::InstalledVersion installed READ installed CONSTANT)
    Q_PROPERTY(bool canInstall READ canInstall CONSTANT)
    Q_PROPERTY(std::optional<zorv::ReleaseVersion> available READ available NOTIFY stateChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY stateChanged)
    Q_PROPERTY(bool hasFeed READ hasFeed CONSTANT)

    explicit Updater(QObject* parent = nullptr);
    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    const State& state() const { return state_; }
    Timestamp lastChecked() const { return lastChecked_; }
    const InstalledVersion& installed() const { return installed_; }
    bool canInstall() const { return canInstall_; }
    std::optional<ReleaseVersion> available() const;
    bool isWorking() const;
    bool hasFeed() const { return installed_.feed.has_value(); }

    // Replaces any earlier loop. `enabled` is asked before each automatic check. Without a feed it only
    // stops the earlier loop.
    void startAutomaticChecks(std::function<bool()> enabled);

    // Starts a check unless one or an install is under way. `quietly` (automatic checks): a failure puts
    // back the state shown before, unless nothing had been shown yet. A caller that does not wait for the
    // check hands the task to detach.
    std::optional<QCoro::Task<>> check(bool quietly);

    // Installs the build of the `available` state; returns at once. Does nothing in any other state,
    // while working, or when the app does not run from an app bundle.
    void install();

    // Runs the stage command of `script` off the main thread. Returns the failure reason, or nothing
    // on success; a failed stage removes the staging folder.
    static QCoro::Task<std::optional<std::string>> stage(QString script, QString zip, std::string sha256,
                                                         std::string requirement, std::int64_t installedBuild,
                                                         QString stagingFolder);

    // $XDG_STATE_HOME/ZORV/updater.log (default ~/.local/state/ZORV/updater.log).
    static QString logURL();

Q_SIGNALS:
    void stateChanged();
    void lastCheckedChanged();

private:
    void setState(State state);
    void setLastChecked(Timestamp time);
    void fail(UpdateFailure failure);
    void automaticCheck();
    QCoro::Task<> runCheck(bool quietly, State before, std::optional<std::string> feed, std::int64_t installedBuild);
    QCoro::Task<> runInstall(QString script, std::string requirement, std::int64_t installedBuild,
                             std::optional<std::string> feed, QString stagingFolder);
    void handOffAndQuit(const QString& stagingFolder, const std::string& requirement);
    static std::unique_ptr<QFile> openLog(const QString& path, std::chrono::system_clock::time_point now);

    Bundle bundle_;
    QPointer<QNetworkAccessManager> network_;
    std::function<void()> quit_;
    std::chrono::milliseconds firstCheck_;
    std::chrono::milliseconds interval_;
    QString logPath_;
    Clock now_;

    State state_;
    Timestamp lastChecked_;
    InstalledVersion installed_;
    bool canInstall_;

    QTimer loop_;
    std::function<bool()> enabled_;
};

}  // namespace zorv
