/*
 * Drives Startup through the admin token, the state and the listeners with scripted steps, and
 * checks the phases, keychain states and tokens that result. The fixture writes each phase and
 * keychain change as text into one list, so a test can compare a whole run in order. A keychain
 * whose reads wait at a gate decides whether the token arrives within the grace, after it, or
 * after the controller is gone. In the base fixture opening the service throws, which ends a run
 * early; RunningStartupTest makes a real service, so its runs can reach the listeners.
 */
#include "Startup.h"

#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GitHubError.h"
#include "Secrets.h"
#include "SettleTask.h"
#include "StateFile.h"
#include "WaitUntil.h"

using namespace zorv;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Texts for the recorded changes and for gtest's messages.
namespace zorv {

// There is no default label, so a compiler that checks enum switches can warn when a step is
// added. The question mark is only for a value outside the enum.
static std::string describe(Startup::Step step) {
    switch (step) {
    case Startup::Step::adminToken:
        return "adminToken";
    case Startup::Step::state:
        return "state";
    case Startup::Step::listeners:
        return "listeners";
    }
    return "?";
}

// The payload is part of the text, so comparing texts compares payloads too: port 8787 with admin
// port 0 gives "running 8787/0". The last std::get throws for an alternative not handled above it,
// so a new phase needs a branch of its own here.
static std::string describe(const Startup::Phase& phase) {
    if (const auto* p = std::get_if<Startup::Phase::Starting>(&phase.value)) return "starting " + describe(p->step);
    if (const auto* p = std::get_if<Startup::Phase::Stalled>(&phase.value)) return "stalled " + describe(p->step);
    if (const auto* p = std::get_if<Startup::Phase::Running>(&phase.value)) {
        return "running " + std::to_string(p->port) + "/" + std::to_string(p->adminPort);
    }
    return "failed: " + std::get<Startup::Phase::Failed>(phase.value).message;
}

// Each text begins with "keychain", which keeps these entries apart from the phases in the shared
// list of changes.
static std::string describe(const Startup::KeychainState& state) {
    if (std::holds_alternative<Startup::KeychainState::Loading>(state.value)) return "keychain loading";
    if (std::holds_alternative<Startup::KeychainState::Waiting>(state.value)) return "keychain waiting";
    if (std::holds_alternative<Startup::KeychainState::Ready>(state.value)) return "keychain ready";
    return "keychain notice: " + std::get<Startup::KeychainState::Notice>(state.value).text;
}

// gtest finds PrintTo by argument-dependent lookup, so both overloads have to be in the namespace
// of the types they print.
static void PrintTo(const Startup::Phase& phase, std::ostream* out) { *out << describe(phase); }
static void PrintTo(const Startup::KeychainState& state, std::ostream* out) { *out << describe(state); }

}  // namespace zorv

namespace {

// Lets the event loop run for a while, to show that something does not happen.
void spin(std::chrono::milliseconds duration) {
    // The condition is never met, so waitUntil uses up the whole duration.
    waitUntil([] { return false; }, duration);
}

// Blocks the calling thread until opened; bounded so a missing open fails instead of hanging.
class Gate {
public:
    // There is no way to close the gate again: after this call each later pass() goes straight
    // through.
    void open() {
        {
            // The flag changes under the lock, so a thread that has just found it false cannot
            // miss the notification before it starts to wait.
            const std::lock_guard guard(lock_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock guard(lock_);
        // The predicate covers spurious wake-ups and a gate that was opened before the wait began.
        // The result of the wait is dropped, so after the time limit the caller goes on as if it
        // had been let through, and the test's own checks have to notice.
        opened_.wait_for(guard, 10s, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A keychain with one admin-token item whose reads wait at a gate while it is held.
class SlowKeychain final : public SecretStore {
public:
    // Without a value the keychain behaves as if the item had never been saved.
    explicit SlowKeychain(std::optional<std::string> stored = std::nullopt) : stored_(std::move(stored)) {}

    // Call it before run(): a read looks at the flag once, so holding later does not stop a read
    // that is already past that point.
    void hold() { held_ = true; }
    // held_ stays set, but the gate stays open too, so later reads pass without waiting.
    void release() { gate_.open(); }
    // get() has returned.
    bool answered() const { return answered_; }
    // Counts reads that have begun, including one still waiting at the gate. Tests wait for 1 here
    // to know that the read is in progress.
    int reads() const { return reads_; }

    // This function and failRemove are called without the lock, so tests set them before the run
    // starts.
    std::function<void()> failGet;     // throws instead of reading
    std::function<void()> failRemove;  // throws instead of deleting

    // The order matters. A read is counted before it waits, so a test can see it in progress, and
    // it is marked as answered before failGet can throw, so a failed read counts as answered too.
    // The wait happens without lock_, which keeps stored() usable from the test meanwhile.
    std::optional<std::string> get(const std::string& account) override {
        ++reads_;
        if (held_) gate_.pass();
        answered_ = true;
        if (failGet) failGet();
        const std::lock_guard guard(lock_);
        return account == AdminToken::account ? stored_ : std::nullopt;
    }
    // There is room for one secret, so set() and remove() ignore the account; only get() checks
    // it, and gives nothing for an account other than the admin token's.
    void set(const std::string& secret, const std::string&) override {
        const std::lock_guard guard(lock_);
        stored_ = secret;
    }
    void remove(const std::string&) override {
        if (failRemove) failRemove();
        const std::lock_guard guard(lock_);
        stored_.reset();
    }

    // Returns a copy made under the lock, because the queue's thread may still be working with the
    // keychain.
    std::optional<std::string> stored() {
        const std::lock_guard guard(lock_);
        return stored_;
    }

private:
    // Guards stored_ alone. The flags and the counter are atomic instead, since the test polls
    // them while a read is blocked on another thread.
    std::mutex lock_;
    std::optional<std::string> stored_;
    Gate gate_;
    std::atomic<bool> held_ = false;
    std::atomic<bool> answered_ = false;
    std::atomic<int> reads_ = 0;
};

// Made once for the process, so the fixture's keychain and the expectations share one value. It
// has the form of a real admin token and differs from the temporary token each controller
// generates.
const std::string storedToken = Secrets::generate(Secrets::Kind::admin);

// gtest builds a new fixture for each test, so the queue, the list of changes and the counters
// start fresh, and the keychain starts with a saved token.
struct StartupTest : ::testing::Test {
    std::shared_ptr<BlockingQueue> queue = std::make_shared<BlockingQueue>(QStringLiteral("test.startup.keychain"));
    std::shared_ptr<SlowKeychain> keychain = std::make_shared<SlowKeychain>(storedToken);

    // Every change the views would see, in order.
    std::vector<std::string> changes;
    int permissionAsked = 0;
    int servicesOpened = 0;
    int listenersStarted = 0;

    // grace is how long start-up waits for the keychain before it goes on without it; watchdog is
    // how long start-up may take before its phase shows stalled. The 5 s defaults keep both out of
    // tests that are not about them. The signals are connected after construction, so the first
    // phase, starting adminToken, is not in the list of changes.
    std::unique_ptr<Startup> make(std::chrono::milliseconds grace = 5s, std::chrono::milliseconds watchdog = 5s) {
        auto startup = std::make_unique<Startup>(grace, watchdog, queue);
        Startup* raw = startup.get();
        // The value is read back from the controller when the signal arrives, as a view would do.
        // The raw pointer cannot dangle, because the connection ends with its sender; the captured
        // fixture has to outlive the controller.
        QObject::connect(raw, &Startup::phaseChanged, [this, raw] { changes.push_back(describe(raw->phase())); });
        QObject::connect(raw, &Startup::keychainChanged, [this, raw] { changes.push_back(describe(raw->keychain())); });
        return startup;
    }

    // Scripted steps: the service step throws unless a test gives it a service.
    StartupSteps steps() {
        StartupSteps steps{
            keychain,
            [this]() -> QCoro::Task<void> {
                ++permissionAsked;
                throw std::runtime_error("notifications are off");
                // Never reached, but it makes the lambda a coroutine. The exception is then kept
                // in the task and thrown where the task is awaited, instead of leaving the call
                // itself.
                co_return;
            },
            [this]() -> std::shared_ptr<ZORVService> {
                ++servicesOpened;
                // This step is an ordinary function and throws straight to its caller. Tests that
                // need another outcome replace openService in their copy of the steps.
                throw std::runtime_error("state.json is unreadable");
            },
            [this](std::shared_ptr<ZORVService>, std::shared_ptr<AdminCredential>) -> QCoro::Task<ListenerPorts> {
                ++listenersStarted;
                co_return ListenerPorts{8787, 8788};
            },
            [](std::exception_ptr error) -> std::string {
                // Rethrowing is how the message gets out of an exception_ptr. The sentence made
                // here is what appears after "failed: " in the list of changes.
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    return std::string("ZORV could not start: ") + e.what();
                }
            },
        };
        return steps;
    }
};

TEST(StartupStep, WaitingForPhrases) {
    EXPECT_EQ(waitingFor(Startup::Step::adminToken), "the keychain (the admin token)");
    EXPECT_EQ(waitingFor(Startup::Step::state), "state.json to be read");
    EXPECT_EQ(waitingFor(Startup::Step::listeners), "the API listeners to open their ports");
}

TEST_F(StartupTest, BeginsAtTheAdminTokenWithAFreshTemporaryAdminToken) {
    auto startup = make();
    EXPECT_EQ(startup->phase(), Startup::Phase::starting(Startup::Step::adminToken));
    EXPECT_EQ(startup->keychain(), Startup::KeychainState::loading());

    const std::string temporary = startup->credential()->current();
    // The temporary token has the prefix and the length of a generated admin secret, so it cannot
    // be told from a saved one by its form.
    EXPECT_EQ(temporary.substr(0, Secrets::prefixLength), "zorv_adm_");
    EXPECT_EQ(temporary.size(), Secrets::secretLength);
    EXPECT_TRUE(startup->credential()->matches(temporary));
    // The second controller lives only for this line. Its token differs, so the token is made for
    // each controller and not once for the process.
    EXPECT_NE(make()->credential()->current(), temporary);
}

TEST_F(StartupTest, PhasesCompareByCaseAndPayload) {
    using Phase = Startup::Phase;
    using Step = Startup::Step;
    EXPECT_EQ(Phase::running(8787, 0), Phase::running(8787, 0));
    // The same numbers in swapped places must differ: the API port and the admin port are not
    // interchangeable.
    EXPECT_NE(Phase::running(8787, 0), Phase::running(0, 8787));
    // Both carry the same step, so a comparison of payloads alone would wrongly call them equal.
    EXPECT_NE(Phase::starting(Step::state), Phase::stalled(Step::state));
    EXPECT_NE(Phase::starting(Step::state), Phase::starting(Step::listeners));
    EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
    EXPECT_NE(Startup::KeychainState::notice("a"), Startup::KeychainState::notice("b"));
    EXPECT_NE(Startup::KeychainState::waiting(), Startup::KeychainState::loading());
}

TEST_F(StartupTest, FailNotifiesOnlyWhenTheSentenceChanges) {
    auto startup = make();
    startup->fail("Another ZORV is already running.");
    // The repeated sentence adds no entry. The third call shows that a failure can still be
    // replaced by another one: three calls, two entries.
    startup->fail("Another ZORV is already running.");
    startup->fail("The API stopped: gone. Relaunch ZORV.");
    EXPECT_THAT(changes, ElementsAre("failed: Another ZORV is already running.",
                                     "failed: The API stopped: gone. Relaunch ZORV."));
}

TEST_F(StartupTest, RunAfterFailReturnsNothingAndTouchesNoStep) {
    auto startup = make(5s, 10ms);
    startup->fail("Port clash.");
    // Drops the entry made by fail(), so whatever is in the list later came from run().
    changes.clear();

    auto run = startup->run(steps());
    // The task is ready before the event loop has turned once, so run() ended without suspending.
    EXPECT_TRUE(run.isReady());
    EXPECT_EQ(settle(std::move(run)).value, nullptr);
    spin(30ms);  // past the watchdog delay, had one been started

    EXPECT_EQ(keychain->reads(), 0);
    EXPECT_EQ(permissionAsked, 0);
    EXPECT_EQ(servicesOpened, 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(startup->phase(), Startup::Phase::failed("Port clash."));
    EXPECT_EQ(startup->keychain(), Startup::KeychainState::loading());
}

TEST_F(StartupTest, ASecondRunReturnsNothingAtOnceWhileTheFirstIsRunning) {
    auto startup = make();
    keychain->hold();
    auto first = startup->run(steps());
    // Waits until the first run is blocked in the keychain read, so the second call surely meets a
    // run in progress.
    ASSERT_TRUE(waitUntil([&] { return keychain->reads() == 1; }, 5s));

    auto second = startup->run(steps());
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(settle(std::move(second)).value, nullptr);
    EXPECT_EQ(startup->phase(), Startup::Phase::starting(Startup::Step::adminToken));
    EXPECT_EQ(keychain->reads(), 1);
    // The request was made while the keychain is still being held, so asking for permission does
    // not wait for the token. The second run did not ask again.
    EXPECT_EQ(permissionAsked, 1);

    keychain->release();
    EXPECT_EQ(settle(std::move(first)).value, nullptr);
    EXPECT_EQ(servicesOpened, 1);

    // Also after the first one ended.
    EXPECT_EQ(settle(startup->run(steps())).value, nullptr);
    // The counters stand still after the first run has failed: a controller goes through its steps
    // once, and a failed run cannot be repeated on it.
    EXPECT_EQ(servicesOpened, 1);
    EXPECT_EQ(keychain->reads(), 1);
}

TEST_F(StartupTest, AKeychainWithinTheGraceHoldsStartUpAndNeverShowsWaiting) {
    auto startup = make(5s);
    const std::string temporary = startup->credential()->current();
    keychain->hold();
    auto run = startup->run(steps());
    ASSERT_TRUE(waitUntil([&] { return keychain->reads() == 1; }, 5s));

    // Many turns of the event loop, yet far below the 5 s grace, so start-up must still be waiting
    // at its first step.
    spin(50ms);
    EXPECT_EQ(startup->phase(), Startup::Phase::starting(Startup::Step::adminToken));
    EXPECT_EQ(startup->keychain(), Startup::KeychainState::loading());
    EXPECT_TRUE(startup->credential()->matches(temporary));

    keychain->release();
    auto result = settle(std::move(run));
    EXPECT_EQ(result.value, nullptr);

    // The token is adopted before start-up moves on, and the keychain never showed waiting.
    EXPECT_THAT(changes, ElementsAre("keychain ready", "starting state",
                                     "failed: ZORV could not start: state.json is unreadable"));
    // Adoption replaces the temporary token instead of adding a second one, so the new token must
    // be in use and the old one must stop matching.
    EXPECT_EQ(startup->credential()->current(), storedToken);
    EXPECT_FALSE(startup->credential()->matches(temporary));
    // The failed permission request went unseen.
    EXPECT_EQ(permissionAsked, 1);
}

TEST_F(StartupTest, AServiceFactoryThatThrowsFailsWithItsSentenceAndStartsNoListener) {
    // Long enough that a loaded machine finishes the run before it, short enough to wait out below.
    auto startup = make(5s, 500ms);
    auto result = settle(startup->run(steps()));
    // The exception becomes a failed phase. The task itself ends normally, with a null service as
    // its result.
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.value, nullptr);
    EXPECT_EQ(servicesOpened, 1);
    EXPECT_EQ(listenersStarted, 0);
    EXPECT_EQ(startup->phase(), Startup::Phase::failed("ZORV could not start: state.json is unreadable"));

    // The watchdog was cancelled with the failure.
    spin(700ms);
    EXPECT_THAT(changes, ElementsAre("keychain ready", "starting state",
                                     "failed: ZORV could not start: state.json is unreadable"));
}

TEST_F(StartupTest, AServiceFactoryThatMakesNoServiceFails) {
    auto startup = make();
    StartupSteps steps = this->steps();
    // An empty pointer raises no exception, so run() has to notice it by itself; the listeners
    // must not be started without a service.
    steps.openService = [] { return std::shared_ptr<ZORVService>(); };
    EXPECT_EQ(settle(startup->run(steps)).value, nullptr);
    EXPECT_EQ(listenersStarted, 0);
    EXPECT_EQ(startup->phase(), Startup::Phase::failed("ZORV could not start: no service was made"));
}

TEST_F(StartupTest, TheServiceIsOpenedOffTheMainThread) {
    auto startup = make();
    StartupSteps steps = this->steps();
    // A default-constructed id names no thread. The first check below therefore proves that the
    // factory ran at all, the second that it ran on another thread. The value is read only after
    // settle() has seen the run end.
    std::thread::id openedOn;
    steps.openService = [&]() -> std::shared_ptr<ZORVService> {
        openedOn = std::this_thread::get_id();
        throw std::runtime_error("stop here");
    };
    settle(startup->run(steps));
    EXPECT_NE(openedOn, std::thread::id());
    EXPECT_NE(openedOn, std::this_thread::get_id());
}

TEST_F(StartupTest, AKeychainAfterTheGraceLeavesTheTemporaryTokenInUseUntilItAnswers) {
    // The keychain is held, so the 20 ms grace runs out first and start-up goes on with the
    // temporary token.
    auto startup = make(20ms);
    const std::string temporary = startup->credential()->current();
    keychain->hold();

    auto result = settle(startup->run(steps()));
    EXPECT_EQ(result.value, nullptr);
    // Start-up went on without the keychain; the phase and the keychain state are independent.
    EXPECT_THAT(changes, ElementsAre("keychain waiting", "starting state",
                                     "failed: ZORV could not start: state.json is unreadable"));
    EXPECT_TRUE(startup->credential()->matches(temporary));
    EXPECT_FALSE(startup->credential()->matches(storedToken));

    keychain->release();
    ASSERT_TRUE(waitUntil([&] { return startup->keychain() == Startup::KeychainState::ready(); }, 5s));
    EXPECT_TRUE(startup->credential()->matches(storedToken));
    EXPECT_FALSE(startup->credential()->matches(temporary));
    EXPECT_EQ(changes.back(), "keychain ready");
    // The late answer changes the token and the keychain state, but leaves a phase that had
    // already failed as it was.
    EXPECT_EQ(startup->phase(), Startup::Phase::failed("ZORV could not start: state.json is unreadable"));
}

TEST_F(StartupTest, AKeychainThatAnswersAfterTheControllerIsGoneAdoptsNothing) {
    auto startup = make(10ms);
    // This shared pointer keeps the credential alive after the controller is gone, so a late
    // adoption would be visible in it.
    auto credential = startup->credential();
    const std::string temporary = credential->current();
    keychain->hold();
    settle(startup->run(steps()));
    // The read is still waiting at the gate, so its answer comes when there is no controller left
    // to take it.
    startup.reset();

    keychain->release();
    ASSERT_TRUE(waitUntil([&] { return keychain->answered(); }, 5s));
    // answered() turns true on the reading thread, slightly before the result can get back to the
    // event loop. The spin gives a late adoption time to show itself.
    spin(20ms);
    EXPECT_EQ(credential->current(), temporary);
}

// One row of the outcome table: script prepares the keychain before the run, and the other fields
// say what the run has to leave behind.
struct KeychainCase {
    // Becomes part of the test's name in gtest, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(SlowKeychain&)> script;
    std::optional<std::string> notice;  // none: ready
    // False when the run ends with a token other than the one saved at the start.
    bool keepsStoredToken;
    bool savesToken;  // the token in use is the one the keychain holds afterwards
};

class StartupKeychainOutcome : public StartupTest, public ::testing::WithParamInterface<KeychainCase> {};

TEST_P(StartupKeychainOutcome, SetsTheKeychainStateByTheOutcomesSource) {
    const KeychainCase& c = GetParam();
    c.script(*keychain);
    auto startup = make();
    const std::string temporary = startup->credential()->current();
    settle(startup->run(steps()));

    const auto expected = c.notice ? Startup::KeychainState::notice(*c.notice) : Startup::KeychainState::ready();
    EXPECT_EQ(startup->keychain(), expected);
    // A keychain that fails has answered as well, so an error within the grace must not show as
    // waiting.
    EXPECT_THAT(changes, Not(Contains("keychain waiting")));
    const std::string token = startup->credential()->current();
    // Holds for the failing rows too: their outcome brings a token of its own, and the temporary
    // one is not kept.
    EXPECT_NE(token, temporary);
    EXPECT_EQ(token == storedToken, c.keepsStoredToken);
    // In "replaced" the new token was saved, so the flags are false and true. In "unsaved" the
    // keychain still holds the old token while a new one is in use, so both are false.
    EXPECT_EQ(keychain->stored() == token, c.savesToken);
}

// The kind of read error decides what follows. After interactionNotAllowed the item is taken as an
// earlier build's, and replacing it is tried; after another error, as in "unavailable", the saved
// item stays, because it may be readable again after a relaunch.
INSTANTIATE_TEST_SUITE_P(
    Sources, StartupKeychainOutcome,
    ::testing::Values(
        KeychainCase{"stored", [](SlowKeychain&) {}, std::nullopt, true, true},
        KeychainCase{"created", [](SlowKeychain& k) { k.remove(std::string(AdminToken::account)); }, std::nullopt,
                     false, true},
        KeychainCase{"replaced",
                     [](SlowKeychain& k) { k.failGet = [] { throw SecretStoreError::interactionNotAllowed; }; },
                     "The keychain kept ZORV's admin token for an earlier build, so ZORV made a new one. Copy it "
                     "again wherever you use it.",
                     false, true},
        KeychainCase{"unsaved",
                     [](SlowKeychain& k) {
                         // The deletion fails as well, so the old item stays in place and the new
                         // token cannot be saved over it.
                         k.failGet = [] { throw SecretStoreError::interactionNotAllowed; };
                         k.failRemove = [] { throw std::runtime_error("denied"); };
                     },
                     "ZORV could not replace the admin token an earlier build kept in the keychain, so this one "
                     "lasts until ZORV quits. In Passwords and Keys, delete the \"org.zorv.ZORV\" item named "
                     "admin-token, then relaunch.",
                     false, false},
        KeychainCase{"unavailable", [](SlowKeychain& k) { k.failGet = [] { throw std::runtime_error("locked"); }; },
                     "The keychain did not hand over ZORV's admin token (it may still be locked), so this one "
                     "lasts until ZORV quits. Relaunch ZORV to use the saved one again.",
                     false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Start-up all the way to running needs a real service: one with its state in memory and a GitHub that
// is never asked.
class SilentGitHub final : public GitHubClient {
public:
    // No body in this class uses a co_ keyword, so these are ordinary functions that throw at the
    // call itself and never return a task.
    QCoro::Task<std::string> approverLogin() override { throw GitHubError::notAuthenticated; }
    QCoro::Task<PullRequestInfo> pullRequest(PullRequestRef) override { throw GitHubError::notFound; }
    QCoro::Task<void> approve(PullRequestRef, std::string) override { throw GitHubError::failed; }
    QCoro::Task<std::optional<GitHubComment>> findComment(PullRequestRef, std::string, std::string) override {
        throw GitHubError::failed;
    }
    QCoro::Task<GitHubComment> comment(PullRequestRef, std::string) override { throw GitHubError::failed; }
};

// Replaces the service and listener steps so that a run can succeed, and keeps what they made and
// received, to be compared with the result of run().
struct RunningStartupTest : StartupTest {
    std::shared_ptr<ZORVService> service;
    std::shared_ptr<ZORVService> listenedFor;
    std::shared_ptr<AdminCredential> listenedWith;
    ListenerPorts bound{8787, 8788};
    // Runs inside startListeners, before it answers.
    std::function<void()> whileListening;

    // The base function is not virtual, so this one hides it: only tests written on this fixture
    // or on one derived from it get these steps.
    StartupSteps steps() {
        StartupSteps steps = StartupTest::steps();
        steps.openService = [this] {
            ++servicesOpened;
            // Assigned on the thread that opens the service, so tests look at it only after a
            // later step or the end of the run.
            service = ZORVService::create(std::make_shared<SilentGitHub>(), std::make_shared<InMemorySecretStore>(),
                                          std::nullopt, RepositoryPolicy{}, SizeLimits{}, 72h);
            return service;
        };
        steps.startListeners = [this](std::shared_ptr<ZORVService> s,
                                      std::shared_ptr<AdminCredential> c) -> QCoro::Task<ListenerPorts> {
            ++listenersStarted;
            listenedFor = s;
            listenedWith = c;
            // Called after the arguments are recorded, so the hook can already use listenedWith.
            if (whileListening) whileListening();
            co_return bound;
        };
        return steps;
    }
};

class StartupPorts : public RunningStartupTest, public ::testing::WithParamInterface<ListenerPorts> {};

TEST_P(StartupPorts, RunsThroughEveryStepToRunningWithTheBoundPorts) {
    // Has to be set before the run, because the listener step returns bound when it is reached.
    bound = GetParam();
    auto startup = make(5s, 500ms);
    auto result = settle(startup->run(steps()));
    ASSERT_FALSE(result.error);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(result.value, service);
    EXPECT_EQ(listenedFor, service);
    // Compares pointers: the listeners hold the controller's own credential and no copy, which is
    // how a token adopted later reaches them.
    EXPECT_EQ(listenedWith, startup->credential());
    EXPECT_EQ(startup->phase(), Startup::Phase::running(bound.port, bound.adminPort));
    EXPECT_EQ(startup->keychain(), Startup::KeychainState::ready());

    // Ended before the watchdog: it never shows stalled.
    spin(700ms);
    const std::string running = "running " + std::to_string(bound.port) + "/" + std::to_string(bound.adminPort);
    EXPECT_THAT(changes, ElementsAre("keychain ready", "starting state", "starting listeners", running));
}

// An admin port of 0 must be passed on unchanged, and 65535 is the highest port number, which a
// signed 16-bit type could not hold.
INSTANTIATE_TEST_SUITE_P(Listeners, StartupPorts,
                         ::testing::Values(ListenerPorts{8787, 8788}, ListenerPorts{8787, 0},
                                           ListenerPorts{49152, 65535}));

TEST_F(RunningStartupTest, TheWatchdogStallsEveryLaterStepAndRunningStillFollows) {
    // The 30 ms run out while the keychain is held. The watchdog covers start-up as a whole: once
    // it has fired, the later steps are announced as stalled and not as starting, although they
    // are quick themselves.
    auto startup = make(5s, 30ms);
    keychain->hold();
    auto run = startup->run(steps());
    ASSERT_TRUE(waitUntil([&] { return startup->phase() == Startup::Phase::stalled(Startup::Step::adminToken); }, 5s));

    keychain->release();
    auto result = settle(std::move(run));
    EXPECT_EQ(result.value, service);
    EXPECT_THAT(changes, ElementsAre("stalled adminToken", "keychain ready", "stalled state", "stalled listeners",
                                     "running 8787/8788"));
}

TEST_F(RunningStartupTest, AKeychainAfterTheGraceLetsOnlyTheTemporaryTokenInUntilItAnswers) {
    auto startup = make(20ms);
    const std::string temporary = startup->credential()->current();
    keychain->hold();
    bool temporaryOpenedTheAdminAPI = false;
    // Asked from inside the listener step, because after the run one could no longer tell which
    // token was valid when the listeners started.
    whileListening = [&] { temporaryOpenedTheAdminAPI = listenedWith->matches(temporary); };

    auto result = settle(startup->run(steps()));
    EXPECT_EQ(result.value, service);
    EXPECT_TRUE(temporaryOpenedTheAdminAPI);
    EXPECT_THAT(changes, ElementsAre("keychain waiting", "starting state", "starting listeners", "running 8787/8788"));
    EXPECT_TRUE(startup->credential()->matches(temporary));
    EXPECT_FALSE(startup->credential()->matches(storedToken));

    keychain->release();
    ASSERT_TRUE(waitUntil([&] { return startup->keychain() == Startup::KeychainState::ready(); }, 5s));
    // Asked through the object the listeners were handed, with no restart in between: the saved
    // token works and the temporary one has stopped working.
    EXPECT_TRUE(listenedWith->matches(storedToken));
    EXPECT_FALSE(listenedWith->matches(temporary));
    EXPECT_EQ(startup->phase(), Startup::Phase::running(8787, 8788));
}

TEST_F(RunningStartupTest, AListenerThatFailsWhileTheOtherStartsKeepsThePhaseFailed) {
    auto startup = make();
    Startup* raw = startup.get();
    // The failure arrives while run() is waiting for the ports. The step then returns valid ports
    // all the same, and run() must not cover the failure with running or hand out the service.
    whileListening = [raw] { raw->fail("The API stopped: connection reset. Relaunch ZORV."); };

    auto result = settle(startup->run(steps()));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.value, nullptr);
    EXPECT_EQ(listenersStarted, 1);
    EXPECT_EQ(startup->phase(), Startup::Phase::failed("The API stopped: connection reset. Relaunch ZORV."));
}

TEST_F(RunningStartupTest, AListenerStepThatThrowsFailsWithItsSentence) {
    auto startup = make();
    StartupSteps steps = this->steps();
    steps.startListeners = [](std::shared_ptr<ZORVService>,
                              std::shared_ptr<AdminCredential>) -> QCoro::Task<ListenerPorts> {
        throw std::runtime_error("Port 8787 is taken");
        // As in the permission step, this unreached line makes the lambda a coroutine, so the
        // error comes through the awaited task.
        co_return ListenerPorts{};
    };

    auto result = settle(startup->run(steps));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.value, nullptr);
    EXPECT_THAT(changes, ElementsAre("keychain ready", "starting state", "starting listeners",
                                     "failed: ZORV could not start: Port 8787 is taken"));
}

TEST_F(RunningStartupTest, TheServiceClearsOldKeychainItemsOnceItIsOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path stateURL = folder.filePath(QStringLiteral("state.json")).toStdString();
    StateFile state;
    // A deletion still pending in the saved state: opening the service has to remove this item
    // from the store and then leave no pending entry in the file.
    state.pendingSecretDeletes = std::vector<std::string>{"github:m1"};
    ASSERT_TRUE(StateFile::write(state, stateURL));
    auto oldItems = std::make_shared<InMemorySecretStore>();
    // The item has to exist first, or the wait for its disappearance would succeed without any
    // clearing.
    oldItems->set("ghp_old", "github:m1");

    StartupSteps steps = this->steps();
    steps.openService = [&] {
        service = ZORVService::create(std::make_shared<SilentGitHub>(), oldItems, stateURL, RepositoryPolicy{},
                                      SizeLimits{}, 72h);
        return service;
    };
    auto startup = make();
    EXPECT_EQ(settle(startup->run(steps)).value, service);
    // The clearing may still be going on when run() returns the service, so both effects are
    // polled for instead of checked once.
    ASSERT_TRUE(waitUntil([&] { return !oldItems->get("github:m1"); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !StateFile::read(stateURL)->pendingSecretDeletes; }, 5s));
}

}  // namespace
