#include "Startup.h"

#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Detach.h"
#include "Secrets.h"
#include "SharedResult.h"

namespace zorv {

namespace {

using Outcome = AdminToken::Outcome;

// The keychain's answer, which any number of waiters await: the grace race and, when the race is
// lost, the late adoption. The load is never cancelled; a locked keyring may hold it for long, and its
// answer is still wanted then. The frame owns the queue and the store, so both outlive the controller
// if they must.
QCoro::Task<> askKeychain(std::shared_ptr<BlockingQueue> queue, std::shared_ptr<SecretStore> secrets,
                          SharedResult<Outcome> answer) {
    auto load = [secrets] { return AdminToken::load(*secrets); };
    answer.set(co_await queue->run(std::move(load)));
}

// Whichever of the keychain and the grace period comes first settles `first`; the other's word is dropped.
// The grace period is a plain timer rather than a sleeping coroutine, so a keychain that answers first
// stops it: nothing of the race waits on after it is decided.
struct GraceRace {
    SharedResult<std::optional<Outcome>> first;
    QTimer grace;

    void settle(std::optional<Outcome> outcome) {
        if (first.isSet()) return;
        grace.stop();
        first.set(std::move(outcome));
    }

    // QCoro::sleepFor uses a coarse timer; the grace period is a promise to the owner, so keep it exact.
    void startGrace(std::chrono::milliseconds duration) {
        grace.setSingleShot(true);
        grace.setTimerType(Qt::PreciseTimer);
        // The timer lives inside the race, so the race is there whenever it fires.
        QObject::connect(&grace, &QTimer::timeout, [this] { settle(std::nullopt); });
        grace.start(duration);
    }
};

QCoro::Task<> keychainRacer(SharedResult<Outcome> keychain, std::shared_ptr<GraceRace> race) {
    race->settle(co_await keychain);
}

struct Opened {
    std::shared_ptr<ZORVService> service;
    std::exception_ptr error;
};

// Reading state.json may block for good (a FIFO, a hung network home), so the factory does not run on
// Qt's global pool, which the application waits for at exit: a quit meanwhile would leave the process
// running without a window. This pool is ended at exit only when nothing runs on it; a read that still
// blocks is left behind, and the process ends all the same.
QThreadPool* openingThreads = nullptr;

QThreadPool& openingPool() {
    if (!openingThreads) {
        openingThreads = new QThreadPool;
        qAddPostRoutine([] {
            if (!openingThreads->waitForDone(0)) return;  // joins its idle thread, as Qt's own pool's are
            delete openingThreads;
            openingThreads = nullptr;
        });
    }
    return *openingThreads;
}

QFuture<Opened> openService(std::function<std::shared_ptr<ZORVService>()> open) {
    // The factory's own exception reaches describeFailure unchanged; QtConcurrent would wrap it.
    auto opening = [open = std::move(open)]() -> Opened {
        try {
            std::shared_ptr<ZORVService> service = open();
            if (!service) return {nullptr, std::make_exception_ptr(std::logic_error("no service was made"))};
            return {std::move(service), nullptr};
        } catch (...) {
            return {nullptr, std::current_exception()};
        }
    };
    return QtConcurrent::run(&openingPool(), std::move(opening));
}

}  // namespace

std::string_view waitingFor(Startup::Step step) {
    switch (step) {
    case Startup::Step::adminToken:
        return "the keychain (the admin token)";
    case Startup::Step::state:
        return "state.json to be read";
    case Startup::Step::listeners:
        return "the API listeners to open their ports";
    }
    return {};
}

Startup::Startup(std::chrono::milliseconds keychainGrace, std::chrono::milliseconds watchdogDelay,
                 std::shared_ptr<BlockingQueue> keychainQueue, QObject* parent)
    : QObject(parent),
      credential_(std::make_shared<AdminCredential>(Secrets::generate(Secrets::Kind::admin))),
      keychainGrace_(keychainGrace),
      watchdogDelay_(watchdogDelay),
      keychainQueue_(std::move(keychainQueue)) {}

Startup::~Startup() = default;

void Startup::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    Q_EMIT phaseChanged();
}

void Startup::setKeychain(KeychainState state) {
    if (state == keychain_) return;
    keychain_ = std::move(state);
    Q_EMIT keychainChanged();
}

void Startup::setStep(Step step) {
    if (std::holds_alternative<Phase::Failed>(phase_.value)) return;
    setPhase(stalled_ ? Phase::stalled(step) : Phase::starting(step));
}

void Startup::startWatchdog() {
    // A child timer: it dies with the controller, so it never fires into a controller that is gone.
    watchdog_ = new QTimer(this);
    watchdog_->setSingleShot(true);
    watchdog_->setTimerType(Qt::PreciseTimer);
    connect(watchdog_, &QTimer::timeout, this, [this] {
        stalled_ = true;
        if (const auto* starting = std::get_if<Phase::Starting>(&phase_.value)) {
            setPhase(Phase::stalled(starting->step));
        }
    });
    watchdog_->start(watchdogDelay_);
}

void Startup::cancelWatchdog() {
    if (watchdog_) watchdog_->stop();
}

void Startup::fail(std::string message) {
    cancelWatchdog();
    setPhase(Phase::failed(std::move(message)));
}

void Startup::adopt(const AdminToken::Outcome& outcome) {
    // From here on only the keychain's token opens the admin API.
    credential_->replace(outcome.token);
    switch (outcome.source) {
    case Outcome::Source::stored:
    case Outcome::Source::created:
        setKeychain(KeychainState::ready());
        return;
    case Outcome::Source::replaced:
    case Outcome::Source::unsaved:
    case Outcome::Source::unavailable:
        setKeychain(KeychainState::notice(outcome.notice().value_or(std::string())));
        return;
    }
}

// Holds the controller only weakly: a controller gone by the time the keychain answers adopts nothing.
QCoro::Task<> Startup::adoptLate(QPointer<Startup> startup, SharedResult<AdminToken::Outcome> keychain) {
    Outcome outcome = co_await keychain;
    if (startup) startup->adopt(outcome);
}

QCoro::Task<Startup::AdminTokenAnswer> Startup::loadAdminToken(std::shared_ptr<SecretStore> secrets) {
    SharedResult<Outcome> answer;
    detach(askKeychain(keychainQueue_, std::move(secrets), answer));

    auto race = std::make_shared<GraceRace>();
    SharedResult<std::optional<Outcome>> first = race->first;
    race->startGrace(keychainGrace_);
    detach(keychainRacer(answer, race));

    std::optional<Outcome> outcome = co_await first;
    if (outcome) co_return AdminTokenAnswer{std::move(*outcome)};
    co_return AdminTokenAnswer{answer};
}

QCoro::Task<std::shared_ptr<ZORVService>> Startup::run(StartupSteps steps) {
    if (started_) co_return std::shared_ptr<ZORVService>();
    started_ = true;
    // The app may have refused to start before calling us (another copy running, a broken config).
    if (std::holds_alternative<Phase::Failed>(phase_.value)) co_return std::shared_ptr<ZORVService>();

    // Every resumption below checks this first: the controller may be gone when an await returns.
    QPointer<Startup> self(this);

    startWatchdog();
    // Start-up neither waits for the permission nor hears of its failure.
    if (steps.requestNotificationPermission) detach(steps.requestNotificationPermission());

    setStep(Step::adminToken);
    AdminTokenAnswer answer = co_await loadAdminToken(steps.secrets);
    if (!self) co_return std::shared_ptr<ZORVService>();
    if (const auto* outcome = std::get_if<Outcome>(&answer.value)) {
        adopt(*outcome);
    } else {
        setKeychain(KeychainState::waiting());
        detach(adoptLate(self, std::get<SharedResult<Outcome>>(answer.value)));
    }

    setStep(Step::state);
    Opened opened = co_await openService(steps.openService);
    if (!self) co_return std::shared_ptr<ZORVService>();
    if (opened.error) {
        fail(steps.describeFailure(opened.error));
        co_return std::shared_ptr<ZORVService>();
    }
    std::shared_ptr<ZORVService> service = std::move(opened.service);

    detach(service->retryPendingSecretDeletes());

    setStep(Step::listeners);
    ListenerPorts ports;
    std::exception_ptr error;
    try {
        ports = co_await steps.startListeners(service, credential_);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return std::shared_ptr<ZORVService>();
    if (error) {
        fail(steps.describeFailure(error));
        co_return std::shared_ptr<ZORVService>();
    }

    // A listener may have failed through the app while the other one was starting; that stands.
    cancelWatchdog();
    if (std::holds_alternative<Phase::Failed>(phase_.value)) co_return std::shared_ptr<ZORVService>();
    setPhase(Phase::running(ports.port, ports.adminPort));
    co_return service;
}

}  // namespace zorv
