#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "AdminCredential.h"
#include "AdminToken.h"
#include "BlockingQueue.h"
#include "SecretStore.h"
#include "SharedResult.h"
#include "ZORVService.h"

namespace zorv {

// The ports the listeners bound; adminPort is 0 when there is no admin listener.
struct ListenerPorts {
    std::uint16_t port = 0;
    std::uint16_t adminPort = 0;
    bool operator==(const ListenerPorts&) const = default;
};

// What the app hands the start-up sequence: the actions it cannot do on its own.
struct StartupSteps {
    // Holds the admin token. Read on the start-up's blocking queue only.
    std::shared_ptr<SecretStore> secrets;
    // Started on the main loop and never awaited; its failure is nobody's concern.
    std::function<QCoro::Task<void>()> requestNotificationPermission;
    // Builds the service (it reads state.json, so it may block): runs on a worker thread, may throw.
    std::function<std::shared_ptr<ZORVService>()> openService;
    // Starts the listeners on the main thread; may throw.
    std::function<QCoro::Task<ListenerPorts>(std::shared_ptr<ZORVService>, std::shared_ptr<AdminCredential>)>
        startListeners;
    // The owner's one sentence for an error of openService or startListeners. Called on the main thread.
    std::function<std::string(std::exception_ptr)> describeFailure;
};

// Drives the app's start-up — admin token from the keychain within a grace period, the service, the
// listeners — and shows where it is, so the tray icon and the windows can redraw. Lives on the main
// thread and is used only from there. It also owns the admin credential both listeners check: a
// temporary token from the first moment, the keychain's as soon as the keychain answers, even long
// after start-up has moved on.
class Startup : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::Startup::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(zorv::Startup::KeychainState keychain READ keychain NOTIFY keychainChanged)

public:
    // In the order start-up takes them.
    enum class Step {
        adminToken,
        state,
        listeners,
    };

    struct Phase {
        // At this step; the watchdog has not fired.
        struct Starting {
            Step step = Step::adminToken;
            bool operator==(const Starting&) const = default;
        };
        // At this step, and start-up has taken longer than the watchdog allows.
        struct Stalled {
            Step step = Step::adminToken;
            bool operator==(const Stalled&) const = default;
        };
        // Both listeners are up.
        struct Running {
            std::uint16_t port = 0;
            std::uint16_t adminPort = 0;  // 0 when the admin API is off
            bool operator==(const Running&) const = default;
        };
        // One sentence for the owner.
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };

        std::variant<Starting, Stalled, Running, Failed> value;

        static Phase starting(Step step) { return {Starting{step}}; }
        static Phase stalled(Step step) { return {Stalled{step}}; }
        static Phase running(std::uint16_t port, std::uint16_t adminPort) { return {Running{port, adminPort}}; }
        static Phase failed(std::string message) { return {Failed{std::move(message)}}; }

        bool operator==(const Phase&) const = default;
    };

    struct KeychainState {
        // Not asked yet, or being asked within the grace period.
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        // The grace period ran out; the temporary token is in use until the keychain answers.
        struct Waiting {
            bool operator==(const Waiting&) const = default;
        };
        // The admin token came from the keychain (stored there or newly made there).
        struct Ready {
            bool operator==(const Ready&) const = default;
        };
        // The keychain answered, but the owner must know something about the token.
        struct Notice {
            std::string text;
            bool operator==(const Notice&) const = default;
        };

        std::variant<Loading, Waiting, Ready, Notice> value;

        static KeychainState loading() { return {Loading{}}; }
        static KeychainState waiting() { return {Waiting{}}; }
        static KeychainState ready() { return {Ready{}}; }
        static KeychainState notice(std::string text) { return {Notice{std::move(text)}}; }

        bool operator==(const KeychainState&) const = default;
    };

    // The app passes 3 s of grace and 20 s before a slow start-up is shown as stalled, and a queue
    // labelled with the bundle identifier plus ".keychain".
    Startup(std::chrono::milliseconds keychainGrace, std::chrono::milliseconds watchdogDelay,
            std::shared_ptr<BlockingQueue> keychainQueue, QObject* parent = nullptr);
    ~Startup() override;

    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    const Phase& phase() const { return phase_; }
    const KeychainState& keychain() const { return keychain_; }
    // Never replaced; shared with the listeners' request handlers, which check it on their own.
    const std::shared_ptr<AdminCredential>& credential() const { return credential_; }

    // Ends start-up (or a running app) in the failed phase with this sentence, whatever the phase was.
    void fail(std::string message);

    // Runs start-up once: the service when both listeners are up; nullptr when start-up failed, had
    // failed before, or was already run.
    QCoro::Task<std::shared_ptr<ZORVService>> run(StartupSteps steps);

Q_SIGNALS:
    // Emitted only when the value differs from the one before.
    void phaseChanged();
    void keychainChanged();

private:
    // Within the grace period the keychain's outcome; after it, the keychain's answer still to come.
    struct AdminTokenAnswer {
        std::variant<AdminToken::Outcome, SharedResult<AdminToken::Outcome>> value;
    };

    QCoro::Task<AdminTokenAnswer> loadAdminToken(std::shared_ptr<SecretStore> secrets);
    void adopt(const AdminToken::Outcome& outcome);
    static QCoro::Task<> adoptLate(QPointer<Startup> startup, SharedResult<AdminToken::Outcome> keychain);
    void setStep(Step step);
    void setPhase(Phase phase);
    void setKeychain(KeychainState state);
    void startWatchdog();
    void cancelWatchdog();

    Phase phase_ = Phase::starting(Step::adminToken);
    KeychainState keychain_ = KeychainState::loading();
    std::shared_ptr<AdminCredential> credential_;
    std::chrono::milliseconds keychainGrace_;
    std::chrono::milliseconds watchdogDelay_;
    std::shared_ptr<BlockingQueue> keychainQueue_;
    QTimer* watchdog_ = nullptr;  // a child, absent until run starts it
    bool stalled_ = false;
    bool started_ = false;
};

// What start-up waits for at that step, as the popover and the settings window quote it.
std::string_view waitingFor(Startup::Step step);

}  // namespace zorv
