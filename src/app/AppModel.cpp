#include "AppModel.h"

#include <system_error>

#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "Bundle.h"
#include "Detach.h"
#include "Files.h"
#include "InviteMail.h"
#include "RepositoryPolicy.h"
#include "ServiceError.h"
#include "Updater.h"
#include "ViewModel.h"
#include "ZORVAPI.h"

namespace zorv {

namespace {

// Thrown into start-up when the model went away while it ran.
struct ModelGone : std::exception {
    const char* what() const noexcept override { return "the app is quitting"; }
};

constexpr std::size_t activityShown = 5;

const std::string configNotLoaded = "config.json could not be read. Fix it in a text editor and relaunch.";

// Makes each missing folder of the path with mode 0700 exactly, whatever the umask; folders that exist
// keep their mode.
void makeFolder(const std::filesystem::path& folder) {
    std::filesystem::path failedAt;
    if (const int error = Files::makeFolders(folder, 0700, &failedAt)) {
        throw std::runtime_error("Could not create the folder " + failedAt.string() + ": " +
                                 std::generic_category().message(error) + ".");
    }
}

// Counts every change of the clipboard, ours included, for the whole life of the application. A
// desktop may report our own copy back to us after the fact (a Wayland compositor does once it has
// taken the offer); while the clipboard still holds that very copy, the report is no change, or the
// token would never leave the clipboard.
struct ClipboardCount {
    std::uint64_t changes = 0;
    QPointer<QMimeData> ours;  // the admin token as last copied

    static std::shared_ptr<ClipboardCount> shared(QClipboard* clipboard) {
        static std::shared_ptr<ClipboardCount> count;
        if (!count) {
            count = std::make_shared<ClipboardCount>();
            QObject::connect(clipboard, &QClipboard::dataChanged, clipboard,
                             [clipboard, counted = std::weak_ptr<ClipboardCount>(count)] {
                                 auto c = counted.lock();
                                 if (!c) return;
                                 if (c->ours && clipboard->mimeData() == c->ours.data()) return;
                                 ++c->changes;
                             });
        }
        return count;
    }
};

QCoro::Task<void> nothingToAsk() { co_return; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction and the system

AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      startup_(new Startup(environment_.keychainGrace, environment_.watchdogDelay,
                           std::make_shared<BlockingQueue>(QStringLiteral(ZORV_BUNDLE_IDENTIFIER ".keychain")), this)),
      inviteAddress_(std::make_shared<InviteAddress>()),
      presenter_(new NotificationPresenter(this)) {
    Updater::Options updates;
    if (environment_.bundle) updates.bundle = Bundle(QString::fromStdString(environment_.bundle->string()));
    updater_ = new Updater(std::move(updates), this);
    if (!environment_.uptime) environment_.uptime = [] { return std::chrono::steady_clock::now(); };
    connect(startup_, &Startup::phaseChanged, this, &AppModel::updateNeedsRelaunch);
}

AppModel::~AppModel() {
    for (HTTPServer* server : servers_) server->stop();
}

const std::filesystem::path& AppModel::supportDirectory() {
    static const std::filesystem::path folder = [] {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return std::filesystem::path(data.toStdString()) / "ZORV";
    }();
    return folder;
}

std::string AppModel::runningCopyMessage(std::int64_t pid, const std::optional<std::string>& build) {
    std::string message = "Another ZORV is already running (";
    if (build) message += "build " + *build + ", ";
    message += "pid " + std::to_string(pid) +
               ") and serves the API. Quit it from its tray icon (or System Monitor), then open this one again.";
    return message;
}

std::optional<std::string> AppModel::otherRunningCopy() const {
    const std::optional<RunningCopy> other = environment_.claimLock(environment_.supportDirectory, environment_.build);
    if (!other) return std::nullopt;
    return runningCopyMessage(other->pid, other->build);
}

std::filesystem::path AppModel::configFile() const { return environment_.supportDirectory / "config.json"; }

// ---------------------------------------------------------------------------------------------------------
// Observed fields

template <typename T>
bool AppModel::assign(T& field, T value) {
    if (value == field) return false;
    field = std::move(value);
    Q_EMIT changed();
    return true;
}

void AppModel::setNotice(std::optional<std::string> notice) { assign(notice_, std::move(notice)); }

void AppModel::setConfig(ZORVConfig value) {
    if (assign(config_, std::move(value))) updateNeedsRelaunch();
}

void AppModel::setLaunchedConfig(ZORVConfig value) {
    if (assign(launchedConfig_, std::move(value))) updateNeedsRelaunch();
}

void AppModel::setConfigLoaded(bool value) {
    if (assign(configLoaded_, value)) updateNeedsRelaunch();
}

void AppModel::updateNeedsRelaunch() { assign(needsRelaunch_, needsRelaunch()); }

bool AppModel::isStarting() const {
    const auto& phase = startup_->phase().value;
    return std::holds_alternative<Startup::Phase::Starting>(phase) ||
           std::holds_alternative<Startup::Phase::Stalled>(phase);
}

// ---------------------------------------------------------------------------------------------------------
// Launch

QCoro::Task<void> AppModel::start() {
    if (startRequested_) co_return;
    startRequested_ = true;
    QPointer<AppModel> self(this);

    // The lock lives in the support folder, so the folder comes first; nothing in it is read or
    // written before the lock is ours.
    const std::filesystem::path support = environment_.supportDirectory;
    try {
        makeFolder(support);
    } catch (const std::exception& error) {
        assign(configUnreadable_, true);
        startup_->fail("ZORV could not start: " + std::string(error.what()));
        co_return;
    }
    try {
        if (std::optional<std::string> other = otherRunningCopy()) {
            startup_->fail(*other);
            co_return;
        }
    } catch (const std::exception& error) {
        startup_->fail("ZORV could not start: " + std::string(error.what()));
        co_return;
    }

    try {
        ZORVConfig loaded = ZORVConfig::load(configFile());
        setConfig(loaded);
        setLaunchedConfig(config_);
        setConfigLoaded(true);
        inviteAddress_->setURL(config_.inviteURL());
    } catch (const ZORVConfig::Invalid& invalid) {
        assign(configUnreadable_, true);
        startup_->fail(invalid.description() + " Fix it and relaunch.");
        co_return;
    } catch (const std::exception& error) {
        assign(configUnreadable_, true);
        startup_->fail("ZORV could not start: " + std::string(error.what()));
        co_return;
    }

    if (launchedConfig_.adminAPI && launchedConfig_.port == launchedConfig_.adminPort) {
        startup_->fail("The API port and the admin port must differ. Change one in Settings, then relaunch.");
        co_return;
    }

    const GitHubAccess github = environment_.makeGitHub(launchedConfig_);
    // Older versions kept a private gh configuration here; nothing reads it any more.
    std::error_code ignored;
    std::filesystem::remove_all(support / "gh-home", ignored);
    assign(ghAvailable_, github.available);

    const bool inBundle = environment_.bundle.has_value();
    if (inBundle) presenter_->becomeDelegate();

    auto audit = std::make_shared<FileAuditLog>(support / "requests.log", auditLogBytes);

    StartupSteps steps;
    steps.secrets = environment_.makeSecrets();
    steps.requestNotificationPermission =
        inBundle ? std::function<QCoro::Task<void>()>(&NotificationPresenter::requestAuthorization)
                 : std::function<QCoro::Task<void>()>(&nothingToAsk);
    std::optional<std::filesystem::path> stateURL;
    if (environment_.stateFile) stateURL = support / "state.json";
    steps.openService = [client = github.client, secrets = environment_.makeSecrets(), stateURL,
                         config = launchedConfig_, observer = environment_.makeObserver(inBundle), audit,
                         now = environment_.now] {
        return ZORVService::create(client, secrets, stateURL, RepositoryPolicy(config.allowedRepositories),
                                   config.sizeLimits(), config.inviteLifetime(), observer, audit, now);
    };
    steps.startListeners = [self, audit](std::shared_ptr<ZORVService> service, std::shared_ptr<AdminCredential> admin) {
        return startListenersOf(self, std::move(service), std::move(admin), audit);
    };
    steps.describeFailure = &AppModel::describeFailure;

    std::shared_ptr<ZORVService> service = co_await startup_->run(std::move(steps));
    if (!self || !service) co_return;
    service_ = std::move(service);

    updater_->startAutomaticChecks([] { return true; });

    co_await refresh();
}

std::string AppModel::describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPServerError& failure) {
        if (const auto* inUse = std::get_if<HTTPServerError::PortInUse>(&failure.value)) {
            return "Port " + std::to_string(inUse->port) +
                   " is already in use. Choose another in Settings, then relaunch.";
        }
        return "ZORV could not start: " + std::string(failure.what());
    } catch (const std::exception& failure) {
        return "ZORV could not start: " + std::string(failure.what());
    } catch (...) {
        return "ZORV could not start: an unknown error.";
    }
}

QCoro::Task<ListenerPorts> AppModel::startListenersOf(QPointer<AppModel> model, std::shared_ptr<ZORVService> service,
                                                      std::shared_ptr<AdminCredential> admin,
                                                      std::shared_ptr<AuditLog> audit) {
    if (!model) throw ModelGone();
    co_return co_await model->startListeners(std::move(service), std::move(admin), std::move(audit));
}

QCoro::Task<ListenerPorts> AppModel::startListeners(std::shared_ptr<ZORVService> service,
                                                    std::shared_ptr<AdminCredential> admin,
                                                    std::shared_ptr<AuditLog> audit) {
    // One mailer per listener; both read the one shared address.
    auto mailer = [this] { return environment_.makeMailer(inviteAddress_, environment_.workspace); };

    auto listener = [this](std::uint16_t port, ZORVAPI api) {
        auto* server = new HTTPServer(
            port, [api](HTTPRequest request) { return api.handle(std::move(request)); }, HTTPServer::readDeadline,
            this);
        // Queued: the failure is told from inside the listener's own signal.
        connect(
            server, &HTTPServer::listenerFailed, this,
            [this](const std::string& message) { startup_->fail("The API stopped: " + message + ". Relaunch ZORV."); },
            Qt::QueuedConnection);
        return server;
    };

    QPointer<HTTPServer> publicServer =
        listener(launchedConfig_.port, ZORVAPI(service, mailer(), admin, ZORVAPI::Scope::public_, audit));
    QPointer<HTTPServer> adminServer;
    if (launchedConfig_.adminAPI) {
        adminServer = listener(launchedConfig_.adminPort, ZORVAPI(service, mailer(), admin, ZORVAPI::Scope::admin));
    }
    auto discard = [](QPointer<HTTPServer>& server) {
        if (!server) return;
        server->stop();
        server->deleteLater();
        server = nullptr;
    };

    std::uint16_t port = 0;
    std::uint16_t adminPort = 0;
    try {
        port = publicServer->start();
        if (adminServer) adminPort = adminServer->start();
    } catch (...) {
        discard(publicServer);
        discard(adminServer);
        throw;
    }
    servers_.push_back(publicServer.data());
    if (adminServer) servers_.push_back(adminServer.data());
    co_return ListenerPorts{port, adminPort};
}

// ---------------------------------------------------------------------------------------------------------
// People

QCoro::Task<void> AppModel::refresh() {
    std::shared_ptr<ZORVService> service = service_;
    if (!service) co_return;
    QPointer<AppModel> self(this);

    assign(invites_, service->invites());
    assign(members_, service->members());
    std::vector<ActivityEntry> recent = service->recentActivity();
    if (recent.size() > activityShown) recent.resize(activityShown);
    assign(activity_, std::move(recent));

    const auto now = environment_.uptime();
    if (approverCheckedAt_ && now - *approverCheckedAt_ < approverInterval) co_return;
    // Set before asking: a refresh that overlaps this one finds it and does not ask again.
    approverCheckedAt_ = now;
    ApproverStatus status = co_await service->approver();
    if (self) assign(approver_, std::optional<ApproverStatus>(std::move(status)));
}

QCoro::Task<bool> AppModel::invite(std::string email, std::string githubLogin, bool trusted) {
    std::shared_ptr<ZORVService> service = service_;
    if (!service) co_return false;
    QPointer<AppModel> self(this);

    if (!config_.inviteURL()) {
        setNotice(
            "Set the public address in Settings to the https address people reach ZORV at (your tunnel). "
            "An invite never points at localhost.");
        co_return false;
    }

    CreatedInvite created;
    try {
        created = service->createInvite(email, githubLogin, trusted);
    } catch (const ServiceError& error) {
        const auto* simple = std::get_if<ServiceError::Simple>(&error.value);
        if (simple && *simple == ServiceError::Simple::invalidEmail) {
            setNotice(invalidEmailNotice);
        } else if (simple && *simple == ServiceError::Simple::invalidGitHubLogin) {
            setNotice(invalidGitHubLoginNotice);
        } else {
            setNotice("The invite could not be saved.");
        }
        co_return false;
    } catch (...) {
        setNotice("The invite could not be saved.");
        co_return false;
    }

    const std::string& address = created.invite.email;
    std::optional<std::string> url;
    if (const std::optional<std::string> base = inviteAddress_->url()) {
        url = InviteMail::mailto(address, created.invite.githubLogin.value_or(githubLogin), created.secret, *base,
                                 created.invite.expiresAt);
    }
    bool opened = false;
    if (url) {
        std::shared_ptr<Workspace> workspace = environment_.workspace;
        opened = co_await workspace->open(*url);
        if (!self) co_return true;
    }
    setNotice(opened ? "Mail draft opened for " + address + ". Press Send in your mail app."
                     : "Could not open a mail client for " + address + ".");

    co_await refresh();
    co_return true;
}

QCoro::Task<void> AppModel::revokeInvite(std::string id) {
    if (std::shared_ptr<ZORVService> service = service_) {
        try {
            service->revokeInvite(id);
        } catch (...) {
            setNotice("Could not cancel that invitation.");
        }
    }
    co_await refresh();
}

QCoro::Task<void> AppModel::setTrusted(std::string memberID, bool trusted) {
    if (std::shared_ptr<ZORVService> service = service_) {
        try {
            service->setTrusted(memberID, trusted);
        } catch (...) {
            setNotice("Could not save that change.");
        }
    }
    co_await refresh();
}

QCoro::Task<void> AppModel::revokeMember(std::string id) {
    if (std::shared_ptr<ZORVService> service = service_) {
        try {
            service->revokeMember(id);
        } catch (...) {
            setNotice("Could not revoke that member\u2019s access.");
        }
    }
    co_await refresh();
}

// ---------------------------------------------------------------------------------------------------------
// Configuration

AppModel::DiskConfig AppModel::configOnDisk(const std::filesystem::path& file) {
    DiskConfig disk;
    std::string text;
    const bool read = Files::readWhole(file, text) == 0;
    if (!read) {
        std::error_code error;
        const bool exists =
            std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found;
        disk.value = exists || (error && error != std::errc::no_such_file_or_directory) ? DiskConfig::Case::unreadable
                                                                                        : DiskConfig::Case::missing;
        return disk;
    }
    try {
        disk.config = ZORVConfig::decode(text);
        disk.value = DiskConfig::Case::read;
    } catch (...) {
        disk.value = DiskConfig::Case::unreadable;
    }
    return disk;
}

void AppModel::apply(const ZORVConfig& config) {
    setConfig(config);
    inviteAddress_->setURL(config.inviteURL());
    // The ports, the admin API switch and the gh path wait for a relaunch.
    if (std::shared_ptr<ZORVService> service = service_) {
        service->setPolicy(RepositoryPolicy(config.allowedRepositories));
        service->setLimits(config.sizeLimits());
        service->setInviteLifetime(config.inviteLifetime());
    }
}

QCoro::Task<std::vector<std::string>> AppModel::saveConfig(ZORVConfig config) {
    if (!configLoaded_) co_return std::vector<std::string>{configNotLoaded};
    if (isStarting()) co_return std::vector<std::string>{"ZORV is still starting. Save once the API is running."};
    if (std::vector<std::string> problems = config.problems(); !problems.empty()) co_return problems;

    const DiskConfig disk = configOnDisk(configFile());
    if (disk.value == DiskConfig::Case::unreadable) {
        co_return std::vector<std::string>{
            "config.json was changed outside ZORV and can no longer be read. Fix it in a text editor, or delete it "
            "to start from the defaults."};
    }
    if (disk.value == DiskConfig::Case::read && disk.config != config_) {
        co_return std::vector<std::string>{
            "config.json was changed outside ZORV. Press Revert to load it, then make your change again."};
    }
    try {
        config.save(configFile());
    } catch (...) {
        co_return std::vector<std::string>{"config.json could not be saved."};
    }
    apply(config);
    co_return std::vector<std::string>{};
}

QCoro::Task<std::optional<std::string>> AppModel::reloadConfig() {
    if (!configLoaded_) co_return configNotLoaded;
    const DiskConfig disk = configOnDisk(configFile());
    switch (disk.value) {
    case DiskConfig::Case::unreadable:
        co_return std::string(
            "config.json cannot be read. Fix it in a text editor, or delete it to start from the defaults.");
    case DiskConfig::Case::missing:
        co_return std::nullopt;
    case DiskConfig::Case::read:
        break;
    }
    if (isStarting() && disk.config != config_) {
        co_return std::string("ZORV is still starting. Try again once the API is running.");
    }
    apply(disk.config);
    co_return std::nullopt;
}

bool AppModel::needsRelaunch() const {
    if (!configLoaded_) return false;
    if (std::holds_alternative<Startup::Phase::Failed>(startup_->phase().value)) return config_ != launchedConfig_;
    return config_.needsRelaunch(launchedConfig_);
}

// ---------------------------------------------------------------------------------------------------------
// Relaunch, clipboard, log

void AppModel::relaunch() {
    if (!environment_.bundle) {
        setNotice("Quit ZORV and open it again to apply the change.");
        return;
    }
    // Waits for this process to be gone, so the new copy finds the lock free, then starts the bundle's
    // executable in its place.
    const std::string script = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2/Contents/MacOS/ZORV\"";
    const std::vector<std::string> arguments{"-c", script, "sh", std::to_string(::getpid()),
                                             environment_.bundle->string()};
    if (environment_.startDetached && environment_.startDetached("/bin/sh", arguments)) {
        if (environment_.terminate) environment_.terminate();
        return;
    }
    setNotice("Could not relaunch ZORV. Quit it and open it again.");
}

void AppModel::copyAdminToken() {
    const auto* running = std::get_if<Startup::Phase::Running>(&startup_->phase().value);
    if (!running || running->adminPort == 0) return;
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) return;
    const std::shared_ptr<ClipboardCount> count = ClipboardCount::shared(clipboard);

    const std::string token = startup_->credential()->current();
    count->ours = nullptr;
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(token));
    data->setData(QString::fromLatin1(concealedType), QByteArray(concealedValue));
    clipboard->setMimeData(data);
    // This copy is a change whether or not the platform has said so yet.
    ++count->changes;
    count->ours = data;
    const std::uint64_t copied = count->changes;

    if (std::holds_alternative<Startup::KeychainState::Waiting>(startup_->keychain().value)) {
        setNotice(
            "Temporary admin token copied: the keychain has not answered yet, and its token replaces this "
            "one when it does.");
    } else {
        setNotice("Admin token copied. It leaves the clipboard in 30 seconds.");
    }

    // Tied to the clipboard, not the model: the token leaves the clipboard even if the model does first.
    // Whatever was copied meanwhile stays.
    QTimer* timer = new QTimer(clipboard);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, clipboard, [timer, clipboard, count, copied] {
        if (count->changes == copied) clipboard->clear();
        timer->deleteLater();
    });
    timer->start(environment_.clipboardDelay);
}

void AppModel::revealLog() {
    const std::filesystem::path log = environment_.supportDirectory / "requests.log";
    std::error_code error;
    if (!std::filesystem::exists(log, error)) {
        setNotice("No requests yet: requests.log appears with the first one.");
        return;
    }
    reveal(log);
}

void AppModel::reveal(const std::filesystem::path& file) {
    // The frame holds the workspace, so a reveal still under way outlives a model that has gone.
    auto revealing = [](std::shared_ptr<Workspace> workspace, std::filesystem::path shown) -> QCoro::Task<void> {
        co_await workspace->reveal(std::move(shown));
    };
    detach(revealing(environment_.workspace, file));
}

}  // namespace zorv
