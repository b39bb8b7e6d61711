/*
 * Runs the start of an AppModel inside a ModelFixture and checks where it ends: the phase, the
 * config flags, the listeners and the things a refused start must not have made. A failure test
 * puts its obstacle on disk or on a port first and then calls started(), which runs the start to
 * its end before the checks. The GitHub client count and the absence of requests.log show how
 * early a start gave up. The last test needs no model: it compares the text HeadlessShell gives
 * for single phases.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "AppModelSupport.h"
#include "HeadlessShell.h"
#include "LockHolder.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// Compares the whole phase, so a failure with a different sentence counts as false, just like a
// phase of another kind.
bool failedWith(const Startup::Phase& phase, const std::string& message) {
    return phase == Startup::Phase::failed(message);
}

// The probe server closes when it goes out of scope, so a true answer leaves the port free again.
bool canListenOn(std::uint16_t port) {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, port);
}

}  // namespace

TEST(AppModelLaunch, StartsOnceAndServesBothAPIs) {
    ModelFixture f;
    const ZORVConfig config = ModelFixture::config();
    AppModel& model = f.started(config);

    EXPECT_EQ(f.phase(), Startup::Phase::running(config.port, config.adminPort));
    EXPECT_TRUE(model.configLoaded());
    EXPECT_FALSE(model.configUnreadable());
    EXPECT_EQ(model.config(), config);
    EXPECT_EQ(model.launchedConfig(), config);
    EXPECT_EQ(model.inviteAddress()->url(), std::optional<std::string>("https://zorv.example.net"));
    EXPECT_TRUE(model.ghAvailable());
    // An ASSERT, because the next lines index into the list. The public API comes first and the
    // admin API second; the listener test further down relies on that order too.
    ASSERT_EQ(model.servers().size(), 2u);
    EXPECT_EQ(model.servers()[0]->requestedPort(), config.port);
    EXPECT_EQ(model.servers()[1]->requestedPort(), config.adminPort);
    ASSERT_NE(model.service(), nullptr);
    // The start ends with a refresh, which asks for the approver.
    EXPECT_EQ(model.approver(), (ApproverStatus{ApproverStatus::SignedIn{"zorv-approver"}}));
    // The mask drops the set-user, set-group and sticky bits, so this compares the nine access
    // bits with 0700: the owner has full access, group and others have none.
    EXPECT_EQ(std::filesystem::status(f.support()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Run outside an app bundle: no notification delegate.
    EXPECT_FALSE(model.presenter()->isDelegate());

    // A second start returns at once and changes nothing.
    settle(model.start());
    // Still 1 from the first start. A start that ran again would have called makeGitHub a second
    // time.
    EXPECT_EQ(f.gitHubClientsMade, 1);
    EXPECT_EQ(model.servers().size(), 2u);

    // requestedPort() only tells which port was asked for. A real connection shows that something
    // accepts on it.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, config.port);
    EXPECT_TRUE(socket.waitForConnected(5000));
}

TEST(AppModelLaunch, WritesTheDefaultsWhenThereIsNoConfigAndRemovesTheOldGhHome) {
    ModelFixture f;
    // A file two folders deep, so the old folder goes away only if it is removed with its
    // contents.
    std::filesystem::create_directories(f.support() / "gh-home" / "hosts");
    writeFile(f.support() / "gh-home" / "hosts" / "x.yml", "token: old");
    // The defaults' ports may be taken on this computer; the start-up's end is not the point here.
    AppModel& model = f.started(std::nullopt);
    // The phase is not checked here, because a taken default port would end the start as failed
    // even though the config was written and loaded.
    EXPECT_TRUE(model.configLoaded());
    EXPECT_EQ(model.config(), ZORVConfig());
    EXPECT_EQ(ZORVConfig::load(f.configFile()), ZORVConfig());
    EXPECT_FALSE(std::filesystem::exists(f.support() / "gh-home"));
    // Without a public address invites have no address to point at.
    EXPECT_EQ(model.inviteAddress()->url(), std::nullopt);
}

TEST(AppModelLaunch, ABrokenConfigStopsTheStartBeforeAnythingIsMade) {
    struct Case {
        std::string text;
        std::string sentence;
    };
    // The second case holds two bad values, and the sentence names only max_changed_files. In the
    // last one, 70000 is above 65535, the highest port number.
    const Case cases[] = {
        {R"({"max_changed_files": 0})",
         "max_changed_files in config.json must be a positive whole number. Fix it and relaunch."},
        {R"({"max_changed_files": 2.5, "max_changed_lines": "x"})",
         "max_changed_files in config.json must be a positive whole number. Fix it and relaunch."},
        {"{not json", "ZORV could not start: config.json is not valid JSON."},
        {R"({"port": 70000})", "ZORV could not start: port in config.json must be a whole number from 0 to 65535."},
    };
    for (const Case& c : cases) {
        // A new fixture per case: a model that was started once does not start again, and the
        // client count has to begin at 0.
        ModelFixture f;
        writeFile(f.configFile(), c.text);
        AppModel& model = f.started(std::nullopt);
        EXPECT_TRUE(failedWith(f.phase(), c.sentence)) << c.text;
        EXPECT_TRUE(model.configUnreadable());
        EXPECT_FALSE(model.configLoaded());
        // The model shows default values here just as it does after a first launch without a file.
        // configLoaded() and configUnreadable() are what tell the two apart.
        EXPECT_EQ(model.config(), ZORVConfig());
        EXPECT_EQ(f.gitHubClientsMade, 0);
        EXPECT_TRUE(model.servers().empty());
        EXPECT_FALSE(std::filesystem::exists(f.support() / "requests.log"));
        // The broken file is left for the owner to fix.
        EXPECT_EQ(readFile(f.configFile()), c.text);
        EXPECT_FALSE(model.needsRelaunch());
    }
}

TEST(AppModelLaunch, ASupportFolderThatCannotBeMadeIsReported) {
    ModelFixture f;
    // The support folder is data/ZORV, so a plain file named data makes it impossible to create.
    writeFile(f.folder / "data", "a file where the folder should be");
    AppModel& model = f.started(std::nullopt);
    const auto* failed = std::get_if<Startup::Phase::Failed>(&f.phase().value);
    ASSERT_NE(failed, nullptr);
    // rfind with position 0 can match only at index 0, which makes this a "starts with" check. The
    // rest of the message is left open.
    EXPECT_EQ(failed->message.rfind("ZORV could not start: Could not create the folder ", 0), 0u) << failed->message;
    EXPECT_TRUE(model.configUnreadable());
}

TEST(AppModelLaunch, EqualPortsClashOnlyWithTheAdminAPIOn) {
    {
        ModelFixture f;
        ZORVConfig config = ModelFixture::config();
        // Both values are valid by themselves, so the file loads and only the start fails. That is
        // why configLoaded() is true below, unlike after a broken config.
        config.adminPort = config.port;
        AppModel& model = f.started(config);
        EXPECT_TRUE(failedWith(f.phase(),
                               "The API port and the admin port must differ. Change one in Settings, then relaunch."));
        EXPECT_FALSE(model.configUnreadable());
        EXPECT_TRUE(model.configLoaded());
        EXPECT_EQ(f.gitHubClientsMade, 0);
    }
    {
        ModelFixture f;
        ZORVConfig config = ModelFixture::config();
        config.adminAPI = false;
        config.adminPort = config.port;
        AppModel& model = f.started(config);
        // The running phase reports admin port 0 when the admin API is off, whatever adminPort
        // says. The config still holds the same number twice here, which does no harm with one
        // listener.
        EXPECT_EQ(f.phase(), Startup::Phase::running(config.port, 0));
        EXPECT_EQ(model.servers().size(), 1u);
    }
}

TEST(AppModelLaunch, APortInUseNamesThatPort) {
    for (const bool adminPortTaken : {false, true}) {
        ModelFixture f;
        const ZORVConfig config = ModelFixture::config();
        const auto port = adminPortTaken ? config.adminPort : config.port;
        // Has to stay in scope until the start has ended, since its destructor would free the
        // port.
        QTcpServer taken;
        ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, port));
        AppModel& model = f.started(config);
        EXPECT_TRUE(failedWith(f.phase(), "Port " + std::to_string(port) +
                                              " is already in use. Choose another in Settings, then relaunch."))
            << port;
        EXPECT_TRUE(model.servers().empty());
        // With the admin port taken, the public listener was already open when the start failed,
        // so it has to be closed again. waitUntil polls, so the port need not be free at the very
        // moment the start ends. With the public port taken, no service is left either.
        if (adminPortTaken)
            // The public listener that had started is closed again.
            EXPECT_TRUE(waitUntil([&] { return canListenOn(config.port); }));
        else
            EXPECT_EQ(model.service(), nullptr);
    }
}

TEST(AppModelLaunch, ASecondCopyIsRefusedWithTheFirstOnesBuildAndProcess) {
    ModelFixture f;
    // Any live process other than this one stands for the first copy: our parent is one.
    const std::int64_t first = ::getppid();
    // The folder has to exist before a lock file can be put in it; normally the start makes it.
    std::filesystem::create_directories(f.support());
    LockHolder holder(f.lockFile(), std::to_string(first) + "\n57\n");
    // If the holder did not have the lock yet, the model could take it and start normally.
    ASSERT_TRUE(holder.ready());
    AppModel& model = f.started(ModelFixture::config());
    EXPECT_TRUE(failedWith(f.phase(), "Another ZORV is already running (build 57, pid " + std::to_string(first) +
                                          ") and serves the API. Quit it from its tray icon (or System Monitor), "
                                          "then open this one again."));
    // It opened nothing of its own.
    EXPECT_FALSE(model.configLoaded());
    EXPECT_FALSE(std::filesystem::exists(f.support() / "requests.log"));
    EXPECT_EQ(f.gitHubClientsMade, 0);
    EXPECT_TRUE(model.servers().empty());

    // Without a known build, the build and its comma drop out and the brackets hold the pid alone.
    EXPECT_EQ(AppModel::runningCopyMessage(812, std::nullopt),
              "Another ZORV is already running (pid 812) and serves the API. Quit it from its tray icon (or System "
              "Monitor), then open this one again.");
}

TEST(AppModelLaunch, TheFirstCopyTakesTheLockAndNamesItself) {
    ModelFixture f;
    AppModel::Environment environment = f.environment();
    environment.build = "61";
    // started() uses a model that already exists, so make() has to come first for the changed
    // environment to count.
    f.make(std::move(environment));
    f.started(ModelFixture::config());
    EXPECT_TRUE(std::holds_alternative<Startup::Phase::Running>(f.phase().value));
    // In the support folder itself, beside the files it guards.
    EXPECT_EQ(readFile(f.support() / "ZORV.lock"), std::to_string(::getpid()) + "\n61\n");
}

TEST(AppModelLaunch, ALockThatCannotBeTakenStopsTheStartBeforeAnythingIsRead) {
    ModelFixture f;
    // A link where the lock belongs: following it could let two copies share the folder unnoticed.
    std::filesystem::create_directories(f.support());
    writeFile(f.folder / "elsewhere", "kept");
    std::filesystem::create_symlink(f.folder / "elsewhere", f.lockFile());
    AppModel& model = f.started(ModelFixture::config());
    EXPECT_TRUE(failedWith(f.phase(), "ZORV could not start: Could not lock the file " + f.lockFile().string() +
                                          ": Too many levels of symbolic links."));
    EXPECT_FALSE(model.configLoaded());
    // The start ended before the config was read, so it is neither loaded nor unreadable. A broken
    // config.json sets this flag to true instead.
    EXPECT_FALSE(model.configUnreadable());
    EXPECT_EQ(f.gitHubClientsMade, 0);
    EXPECT_TRUE(model.servers().empty());
    // The text behind the link is unchanged, so no pid or build was written through it.
    EXPECT_EQ(readFile(f.folder / "elsewhere"), "kept");
}

TEST(AppModelLaunch, AListenerThatStopsLaterFailsTheRunningApp) {
    ModelFixture f;
    AppModel& model = f.started();
    ASSERT_EQ(model.servers().size(), 2u);
    // Raises the signal by hand on the admin listener. No socket is really closed, so this tests
    // only how the model reacts: the phase turns to failed, but nothing is torn down.
    Q_EMIT model.servers()[1]->listenerFailed("The network went away");
    EXPECT_TRUE(waitUntil([&] { return std::holds_alternative<Startup::Phase::Failed>(f.phase().value); }));
    EXPECT_TRUE(failedWith(f.phase(), "The API stopped: The network went away. Relaunch ZORV."));
    // The service and the other listener keep running.
    EXPECT_NE(model.service(), nullptr);
    // Connects to the public API port, the one whose listener did not report a failure.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, model.launchedConfig().port);
    EXPECT_TRUE(socket.waitForConnected(5000));
}

TEST(AppModelLaunch, InsideAnAppBundleThePresenterBecomesTheDelegate) {
    ModelFixture f;
    AppModel::Environment environment = f.environment();
    // Only the path is set and no such folder is made. A bundle path in the environment is enough
    // for the presenter to become the delegate.
    environment.bundle = f.folder / "ZORV.app";
    AppModel& model = f.make(std::move(environment));
    f.started();
    EXPECT_TRUE(model.presenter()->isDelegate());
    EXPECT_TRUE(std::holds_alternative<Startup::Phase::Running>(f.phase().value));
}

TEST(HeadlessShell, OneLinePerPhase) {
    struct Case {
        Startup::Phase phase;
        std::string line;
    };
    // The running line has two forms: admin port 8788 is printed as a number, while 0 is printed
    // as "off". A failed phase adds only the prefix and passes its message on unchanged.
    const Case cases[] = {
        {Startup::Phase::starting(Startup::Step::adminToken),
         "ZORV: starting, waiting for the keychain (the admin token)"},
        {Startup::Phase::starting(Startup::Step::state), "ZORV: starting, waiting for state.json to be read"},
        {Startup::Phase::stalled(Startup::Step::listeners),
         "ZORV: stalled, still waiting for the API listeners to open their ports"},
        {Startup::Phase::running(8787, 8788), "ZORV: running, API on port 8787, admin API on port 8788"},
        {Startup::Phase::running(8787, 0), "ZORV: running, API on port 8787, admin API off"},
        {Startup::Phase::failed("Port 8787 is already in use. Choose another in Settings, then relaunch."),
         "ZORV: failed: Port 8787 is already in use. Choose another in Settings, then relaunch."},
    };
    for (const Case& c : cases) EXPECT_EQ(HeadlessShell::line(c.phase), c.line);
}
