/*
 * Drives an Updater through checks, installs and its automatic loop against a local https feed and
 * real bundles, and compares the states it passes through with the expected ones. The fixture
 * serves build 6 to bundles of build 5 and puts a fake update script in them that logs its command
 * lines, so a test can see what was launched and with which arguments. Checks are awaited as
 * tasks; installs return at once and are followed with waitUntil. The clock and the quit function
 * are injected, which fixes the time stamps and keeps the test process alive when the updater asks
 * to quit.
 */
#include "Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CodeRequirement.h"
#include "UpdateTestSupport.h"
#include "WaitUntil.h"

namespace zorv {
// Readable states in test failures.
void PrintTo(const Updater::State& state, std::ostream* out) {
    // The lambda is compiled once for each alternative, so if constexpr is needed to keep members
    // such as release or progress from being looked up in types that lack them. An alternative
    // without a branch here would print nothing.
    std::visit(
        [out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Updater::State::Idle>) *out << "idle";
            if constexpr (std::is_same_v<T, Updater::State::Checking>) *out << "checking";
            if constexpr (std::is_same_v<T, Updater::State::UpToDate>) *out << "upToDate";
            if constexpr (std::is_same_v<T, Updater::State::Available>) *out << "available " << value.release.build;
            if constexpr (std::is_same_v<T, Updater::State::Installing>) *out << "installing " << value.progress;
            if constexpr (std::is_same_v<T, Updater::State::Failed>)
                *out << "failed " << value.failure.summary << " / " << value.failure.detail.value_or("(none)");
        },
        state.value);
}
}  // namespace zorv

using namespace zorv;
using namespace zorv::testing;
using namespace std::chrono_literals;

namespace {

using State = Updater::State;

// Only the build number is filled in, which equals what a feed of just {"build": 6} produces.
State available(std::int64_t build) { return State{State::Available{ReleaseVersion{build, {}, {}}}}; }
State installing(const std::string& text) { return State{State::Installing{text}}; }
State failed(std::string summary, std::optional<std::string> detail) {
    return State{State::Failed{UpdateFailure{std::move(summary), std::move(detail)}}};
}
const State idle{State::Idle{}};
const State checking{State::Checking{}};
const State upToDate{State::UpToDate{}};

// The script the updater finds in its bundle: it writes each command line to `calls`; its stage either
// fails with the words in `stageFails`, or makes the staging folder with ZORV.app and (unless `noCopy`
// exists) its own copy.
QByteArray fakeScript(const QString& calls, const QString& stageFails, const QString& noCopy) {
    // The three paths are filled in by one arg call, so a marker inside a path would not be
    // replaced again. Arguments are logged joined by single spaces and the tests split them the
    // same way, so the temporary paths must not contain spaces. The stage branch walks the
    // arguments to find the value after --dir, and reads its two switch files when it runs, so a
    // test can create them after the app is made.
    return QString::fromUtf8(R"SH(#!/bin/bash
printf '%s\n' "$*" >> '%1'
if [ "$1" = stage ]; then
  while [ $# -gt 0 ]; do [ "$1" = --dir ] && dir=$2; shift; done
  echo "checking the download"
  if [ -f '%2' ]; then echo "error: $(cat '%2')"; exit 1; fi
  mkdir -p "$dir/ZORV.app"
  [ -f '%3' ] || cp "${BASH_SOURCE[0]}" "$dir/update-zorv.sh"
fi
)SH")
        .arg(calls, stageFails, noCopy)
        .toUtf8();
}

class UpdaterTest : public ::testing::Test {
protected:
    // Declaration order matters: the manager copies the certificate from a server that is already
    // built, and the paths below are made from the folder.
    FeedServer server;
    TrustingManager manager{server.certificate()};
    QTemporaryDir folder;
    QString calls = folder.filePath("calls");
    QString stageFails = folder.filePath("stage-fails");
    QString noCopy = folder.filePath("no-copy");
    QString logPath = folder.filePath("state/ZORV/updater.log");
    int quits = 0;
    // Shared by the updaters a test makes through makeUpdater, in the order their changes arrive.
    std::vector<State> states;
    const std::chrono::system_clock::time_point fixedNow = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 9h;

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a dead
        // feed.
        ASSERT_TRUE(server.running());
        server.put("version.json", R"({"build": 6})");
        // The digest is not that of the zip bytes. The fake script doesn't compare them, and the
        // install test only looks for the 64 letters in the stage command.
        server.put("ZORV.zip.sha256", QByteArray(64, 'a') + "  ZORV.zip\n");
        server.put("ZORV.zip", "zip bytes");
    }

    // ZORV.app of build 5 naming the feed, signed by a throwaway key, with the fake script inside.
    QString makeApp(const std::string& feed, const char* signing = "key") {
        // The counter gives each app its own folder, so a test can make several bundles that are
        // all named ZORV.app.
        const QString where = folder.filePath(QStringLiteral("apps-%1").arg(apps++));
        QDir().mkpath(where);
        const QString app = makeBundle(where, "ZORV.app", 5, folder.filePath("launches"), QString::fromStdString(feed));
        // The script goes in before signing, so the bundle is not changed after its signature is
        // made.
        writeFile(QDir(app).filePath("Contents/Resources/update-zorv.sh"), fakeScript(calls, stageFails, noCopy));
        // A value other than "key" or "ad-hoc", such as "none", leaves the bundle unsigned.
        if (std::string(signing) == "key") signBundle(app, makeSigningKey(where, "key"));
        if (std::string(signing) == "ad-hoc") signBundleAdHoc(app);
        return app;
    }

    // A bundle with nothing but an Info.plist holding `entries`.
    QString infoOnlyApp(const QString& entries) {
        const QString app = folder.filePath(QStringLiteral("apps-%1/ZORV.app").arg(apps++));
        writeFile(app + "/Contents/Info.plist", ("<plist><dict>" + entries + "</dict></plist>").toUtf8());
        return app;
    }

    // The two times matter only once startAutomaticChecks is called; the tests that do so pass a
    // few milliseconds instead.
    std::unique_ptr<Updater> makeUpdater(const QString& app, std::chrono::milliseconds first = 10s,
                                         std::chrono::milliseconds interval = 6h) {
        Updater::Options options;
        options.bundle = Bundle(app);
        // The updater gets a pointer to the fixture's manager, so it must not outlive the fixture.
        // The tests hold it in a local variable, which goes first.
        options.network = &manager;
        options.quit = [this] { ++quits; };
        options.firstCheck = first;
        options.interval = interval;
        options.logPath = logPath;
        options.now = [this] { return fixedNow; };
        auto updater = std::make_unique<Updater>(options);
        // Connected after construction, so only later changes are recorded. The raw pointer is the
        // signal's own sender, and the connection ends with it.
        QObject::connect(updater.get(), &Updater::stateChanged,
                         [this, u = updater.get()] { states.push_back(u->state()); });
        return updater;
    }

    // check() gives no task while other work is running, so a missing task fails the test here.
    // Otherwise this returns once the check has ended.
    static void runCheck(Updater& updater, bool quietly) {
        auto task = updater.check(quietly);
        ASSERT_TRUE(task.has_value());
        QCoro::waitFor(std::move(*task));
    }

    // An updater whose check found build 6.
    std::unique_ptr<Updater> availableUpdater(const QString& app) {
        auto updater = makeUpdater(app);
        runCheck(*updater, false);
        EXPECT_EQ(updater->state(), available(6));
        // Drops checking and available, so an install test sees only the states that follow.
        states.clear();
        return updater;
    }

    // No log file gives an empty list, which is how tests show that the script never ran.
    QStringList callLines() const { return QString::fromUtf8(readFile(calls)).split('\n', Qt::SkipEmptyParts); }

    int apps = 0;
};

}  // namespace

TEST_F(UpdaterTest, ChecksCompareTheFeedsBuildWithTheInstalledOne) {
    auto updater = makeUpdater(makeApp(server.feed("plain")));
    EXPECT_EQ(updater->state(), idle);
    EXPECT_TRUE(updater->hasFeed());
    EXPECT_TRUE(updater->canInstall());
    EXPECT_EQ(updater->installed().build, 5);

    runCheck(*updater, false);
    EXPECT_EQ(updater->state(), available(6));
    EXPECT_EQ(updater->available(), (ReleaseVersion{6, {}, {}}));
    EXPECT_EQ(updater->lastChecked(), fixedNow);

    // The installed build is 5, so both an equal and a lower number count as up to date; only a
    // higher one is offered.
    for (const char* json : {R"({"build": 5})", R"({"build": 4})"}) {
        server.put("version.json", json);
        runCheck(*updater, false);
        EXPECT_EQ(updater->state(), upToDate) << json;
    }
    EXPECT_EQ(updater->available(), std::nullopt);
    // Each check passes through checking, so three checks give six states.
    EXPECT_EQ(states, (std::vector<State>{checking, available(6), checking, upToDate, checking, upToDate}));
}

TEST_F(UpdaterTest, ObservedFieldsNotifyOnlyWhenTheyChange) {
    server.put("version.json", R"({"build": 5})");
    auto updater = makeUpdater(makeApp(server.feed("plain")));
    int lastCheckedChanges = 0;
    QObject::connect(updater.get(), &Updater::lastCheckedChanged, [&] { ++lastCheckedChanges; });
    runCheck(*updater, false);
    runCheck(*updater, false);
    EXPECT_EQ(lastCheckedChanges, 1);  // the injected clock stands still
    // Two checks, each going to checking and then upToDate.
    EXPECT_EQ(states.size(), 4u);
    // Read by name through Qt's property system, so renaming a property or changing its type fails
    // here even if the plain getters still work.
    EXPECT_EQ(updater->property("isWorking"), QVariant(false));
    EXPECT_EQ(updater->property("state").value<State>(), upToDate);
}

TEST_F(UpdaterTest, AFailedCheckIsWordedForTheOwner) {
    auto updater = makeUpdater(makeApp(server.feed("status/404")));
    runCheck(*updater, false);
    EXPECT_EQ(updater->state(),
              failed("No release published right now", "the update feed returned 404 for version.json"));
    // A failed check also sets the time of the last check.
    EXPECT_EQ(updater->lastChecked(), fixedNow);

    auto noFeed = makeUpdater(makeApp(""));
    EXPECT_FALSE(noFeed->hasFeed());
    runCheck(*noFeed, false);
    EXPECT_EQ(noFeed->state(), failed("Update check failed", "This build has no update feed (a local build)"));

    // hasFeed() only tells that an address is present. Its scheme is judged by the check, which
    // turns plain http down.
    auto plainHttp = makeUpdater(infoOnlyApp("<key>ZORVUpdateFeedURL</key><string>http://127.0.0.1/feed</string>"));
    EXPECT_TRUE(plainHttp->hasFeed());
    runCheck(*plainHttp, false);
    EXPECT_EQ(plainHttp->state(), failed("Update check failed", "The update feed must be an https address"));
}

TEST_F(UpdaterTest, AQuietFailurePutsBackWhatWasShownExceptAtFirst) {
    auto first = makeUpdater(makeApp(server.feed("status/500")));
    // Nothing but idle was shown before, so even a quiet check lets its failure be seen.
    runCheck(*first, true);
    EXPECT_EQ(first->state(), failed("Update check failed", "the update feed returned 500 for version.json"));

    auto updater = makeUpdater(makeApp(server.feed("plain")));
    runCheck(*updater, false);
    ASSERT_EQ(updater->state(), available(6));
    // With the file gone the feed answers 404. The quiet check after this keeps build 6 on show,
    // the loud one replaces it with the failure, and the last quiet one leaves that failure
    // standing.
    QFile::remove(QDir(server.root()).filePath("version.json"));
    runCheck(*updater, true);
    EXPECT_EQ(updater->state(), available(6));
    runCheck(*updater, false);
    EXPECT_EQ(updater->state(),
              failed("No release published right now", "the update feed returned 404 for version.json"));
    runCheck(*updater, true);
    EXPECT_EQ(updater->state(),
              failed("No release published right now", "the update feed returned 404 for version.json"));
}

TEST_F(UpdaterTest, ABuildWithoutNumberCountsAsZero) {
    const QString app = infoOnlyApp(QStringLiteral("<key>ZORVUpdateFeedURL</key><string>%1</string>")
                                        .arg(QString::fromStdString(server.feed("plain"))));
    // The bundle's Info.plist has no build number. Counted as 0, it is lower than 1, so even the
    // first build is offered.
    server.put("version.json", R"({"build": 1})");
    auto updater = makeUpdater(app);
    EXPECT_EQ(updater->installed().label(), "Development build");
    runCheck(*updater, false);
    EXPECT_EQ(updater->state(), available(1));
}

TEST_F(UpdaterTest, WorkInProgressIgnoresFurtherChecksAndInstalls) {
    auto updater = makeUpdater(makeApp(server.feed("plain")));
    // The state has to change inside check() itself, before the event loop turns, or the second
    // call could start another check. The task is kept so that the first check can be finished
    // below.
    auto running = updater->check(false);
    ASSERT_TRUE(running.has_value());
    EXPECT_TRUE(updater->isWorking());
    EXPECT_FALSE(updater->check(false).has_value());
    // Ignored without an error: the state stays checking and the running check still ends
    // normally.
    updater->install();
    EXPECT_EQ(updater->state(), checking);
    QCoro::waitFor(std::move(*running));
    EXPECT_EQ(updater->state(), available(6));
}

TEST_F(UpdaterTest, AnUpdaterGoneDuringACheckIsLeftAlone) {
    auto updater = makeUpdater(makeApp(server.feed("plain")));
    auto running = updater->check(false);
    ASSERT_TRUE(running.has_value());
    // The task outlives its updater. It must still run to its end, and no state may be reported
    // after checking.
    updater.reset();
    QCoro::waitFor(std::move(*running));
    EXPECT_EQ(states, std::vector<State>{checking});
}

TEST_F(UpdaterTest, InstallNeedsAnAvailableBuildAndAnAppBundle) {
    auto updater = makeUpdater(makeApp(server.feed("plain")));
    updater->install();
    EXPECT_EQ(updater->state(), idle);

    // Renaming the folder from ZORV.app to ZORV takes away the bundle's suffix. Checks still work
    // there, but canInstall() is false and install() leaves the available state as it was.
    const QString notApp = QFileInfo(makeApp(server.feed("plain"))).absolutePath() + "/ZORV";
    ASSERT_TRUE(QDir().rename(notApp + ".app", notApp));
    auto outsideBundle = makeUpdater(notApp);
    EXPECT_FALSE(outsideBundle->canInstall());
    runCheck(*outsideBundle, false);
    outsideBundle->install();
    EXPECT_EQ(outsideBundle->state(), available(6));
    EXPECT_EQ(callLines(), QStringList{});
}

TEST_F(UpdaterTest, InstallRefusesAMissingScriptOrAnUnverifiableBuild) {
    const QString app = makeApp(server.feed("plain"));
    QFile::remove(app + "/Contents/Resources/update-zorv.sh");
    auto noScript = availableUpdater(app);
    noScript->install();
    EXPECT_EQ(noScript->state(), failed("The update script is missing", "update-zorv.sh is not in the app bundle"));

    auto unsignedBuild = availableUpdater(makeApp(server.feed("plain"), "none"));
    unsignedBuild->install();
    EXPECT_EQ(unsignedBuild->state(),
              failed("This build can't verify updates",
                     "this ZORV is not signed, so it can't check that an update comes from CI"));

    auto adHoc = availableUpdater(makeApp(server.feed("plain"), "ad-hoc"));
    adHoc->install();
    // The detail is left open for an ad-hoc signature, so only the kind of state and the summary
    // are compared.
    EXPECT_EQ(adHoc->state().value.index(), State{State::Failed{}}.value.index());
    EXPECT_EQ(std::get<State::Failed>(adHoc->state().value).failure.summary, "This build can't verify updates");
    // Each of the three refusals came before the script was started.
    EXPECT_EQ(callLines(), QStringList{});
}

TEST_F(UpdaterTest, InstallDownloadsStagesHandsOffAndQuits) {
    const QString app = makeApp(server.feed("plain"));
    auto updater = availableUpdater(app);
    // The feed moved on between the check and the install.
    server.put("version.json", R"({"build": 7})");
    // The first message names build 6 from the earlier check. The feed is read again during the
    // install, so the next message names build 7.
    updater->install();
    EXPECT_EQ(updater->state(), installing("Downloading build 6\xE2\x80\xA6"));
    // Also ends when the updater stops working, so a failed install is reported at once and not
    // after 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return quits > 0 || !updater->isWorking(); }, 20s));

    EXPECT_EQ(quits, 1);
    EXPECT_EQ(states,
              (std::vector<State>{installing("Downloading build 6\xE2\x80\xA6"),
                                  installing("Installing build 7\xE2\x80\xA6"), installing("Restarting\xE2\x80\xA6")}));
    // The same requirement must reach both commands: the stage with the download and the swap with
    // the staged app.
    const std::string requirement = CodeRequirement::running(Bundle(app));
    // The swap runs as a process of its own and may write its line after quit was called, so the
    // second line has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return callLines().size() == 2; }, 20s));
    const QStringList lines = callLines();
    const QStringList stage = lines[0].split(' ');
    // The word stage and five options with their values make 11 pieces. The requirement may
    // contain spaces and make more, so the fixed positions are used only up to 6 and the tail is
    // compared as text.
    ASSERT_GE(stage.size(), 11);
    EXPECT_EQ(stage[0], "stage");
    const QString zip = stage[2];
    const QString staging = stage[6];
    EXPECT_TRUE(zip.endsWith("/ZORV.zip"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(zip).absolutePath())) << "the zip's folder is removed after the stage";
    EXPECT_EQ(stage[4], QString(64, 'a'));
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith("zorv-update-"));
    EXPECT_TRUE(QFileInfo::exists(staging)) << "the staging folder is left for the swap";
    EXPECT_TRUE(lines[0].endsWith(QString::fromStdString(" --requirement " + requirement + " --installed-build 5")));
    EXPECT_EQ(lines[1], QStringLiteral("swap --staged %1/ZORV.app --target %2 --wait-pid %3 --requirement %4")
                            .arg(staging, app)
                            .arg(QCoreApplication::applicationPid())
                            .arg(QString::fromStdString(requirement)));
    // The header uses the injected time in UTC. The stage's own "checking the download" is not in
    // the log.
    EXPECT_EQ(readFile(logPath), "--- 2025-03-01T09:00:00Z update started ---\n");
    // The updater leaves this folder for the swap, and the fake swap doesn't use it up, so the
    // test removes it.
    QDir(staging).removeRecursively();
}

TEST_F(UpdaterTest, AFailedStageIsWordedAndCleanedUp) {
    writeFile(stageFails, "checksum mismatch");
    auto updater = availableUpdater(makeApp(server.feed("plain")));
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return !updater->isWorking(); }, 20s));
    // The script prints "error: checksum mismatch" and exits with 1. The detail is that line
    // without its prefix, and the progress line printed before it is left out.
    EXPECT_EQ(updater->state(), failed("The download failed its checksum", "checksum mismatch"));
    EXPECT_EQ(quits, 0);
    // value(0) gives an empty string if nothing was logged; the size check below then stops the
    // test before index 6 is read.
    const QStringList stage = callLines().value(0).split(' ');
    ASSERT_GE(stage.size(), 7);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stage[2]).absolutePath()));
    EXPECT_FALSE(QFileInfo::exists(stage[6]));
    EXPECT_FALSE(QFileInfo::exists(logPath)) << "the stage command is never logged";
}

TEST_F(UpdaterTest, AFailedDownloadIsWorded) {
    QFile::remove(QDir(server.root()).filePath("ZORV.zip"));
    auto updater = availableUpdater(makeApp(server.feed("plain")));
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return !updater->isWorking(); }, 20s));
    EXPECT_EQ(updater->state(), failed("No release published right now", "the update feed returned 404 for ZORV.zip"));

    server.put("ZORV.zip.sha256", "short");
    // Brings the state back to available, which the second install needs. The zip is still
    // missing, yet the unreadable checksum is what gets reported.
    runCheck(*updater, false);
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return !updater->isWorking(); }, 20s));
    EXPECT_EQ(updater->state(), failed("Download failed", "The feed's sha256 is unreadable"));
    EXPECT_EQ(callLines(), QStringList{});
}

TEST_F(UpdaterTest, ASwapThatCannotStartKeepsTheAppRunning) {
    // With this file present the stage succeeds but leaves no script in the staging folder, so
    // there is nothing to launch for the swap.
    writeFile(noCopy, "");
    // A second round shows that the log is appended to and not started afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto updater = availableUpdater(makeApp(server.feed("plain")));
        updater->install();
        ASSERT_TRUE(waitUntil([&] { return !updater->isWorking(); }, 20s));
        const auto* failure = std::get_if<State::Failed>(&updater->state().value);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->failure.summary, "Couldn't start the installer");
        EXPECT_TRUE(failure->failure.detail.value_or("").find("update-zorv.sh") != std::string::npos);
        // The swap never ran, so the last line is the stage command, and piece 6 is its staging
        // folder, removed after the failed launch.
        EXPECT_FALSE(QFileInfo::exists(callLines().last().split(' ').value(6)));
    }
    EXPECT_EQ(quits, 0);
    // Each attempt wrote its header line before the launch failed.
    EXPECT_EQ(readFile(logPath),
              "--- 2025-03-01T09:00:00Z update started ---\n--- 2025-03-01T09:00:00Z update started ---\n");
}

TEST_F(UpdaterTest, AutomaticChecksWaitThenRepeatAndAskFirst) {
    server.put("version.json", R"({"build": 5})");
    auto updater = makeUpdater(makeApp(server.feed("plain")), 20ms, 30ms);
    int asked = 0;
    bool allow = false;
    // The function is asked before each automatic check. False skips that check but not the loop,
    // so three questions take about 20 + 30 + 30 = 80 ms. It reads allow by reference, so the
    // change below counts from the next question on.
    updater->startAutomaticChecks([&] {
        ++asked;
        return allow;
    });
    ASSERT_TRUE(waitUntil([&] { return asked >= 3; }, 20s));
    EXPECT_EQ(updater->state(), idle);  // asked, but not allowed
    allow = true;
    ASSERT_TRUE(waitUntil([&] { return updater->state() == upToDate; }, 20s));
}

TEST_F(UpdaterTest, RestartingTheLoopCancelsTheFirstAndWithoutFeedOnlyCancels) {
    auto updater = makeUpdater(makeApp(server.feed("plain")), 30ms, 30ms);
    int first = 0, second = 0;
    // Replaced before its first 30 ms are over, so its counter must stay at 0. The comma
    // expression counts the question and then answers false, so these loops send no requests.
    updater->startAutomaticChecks([&] { return ++first, false; });
    updater->startAutomaticChecks([&] { return ++second, false; });
    ASSERT_TRUE(waitUntil([&] { return second >= 2; }, 20s));
    EXPECT_EQ(first, 0);

    auto noFeed = makeUpdater(makeApp(""), 1ms, 1ms);
    int asked = 0;
    // Answers true, so a question asked by mistake would also start a check and move the state
    // away from idle.
    noFeed->startAutomaticChecks([&] { return ++asked, true; });
    // A loop with a feed, to let real time pass for the one without.
    ASSERT_TRUE(waitUntil([&] { return second >= 4; }, 20s));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(noFeed->state(), idle);
}

TEST(UpdaterLog, LivesUnderTheStateHome) {
    // An empty XDG_STATE_HOME counts as unset. The expected path follows the environment of the
    // run, so one run covers one of the two cases.
    const QString expected = qEnvironmentVariableIsEmpty("XDG_STATE_HOME")
                                 ? QDir::home().filePath(".local/state/ZORV/updater.log")
                                 : QDir(qEnvironmentVariable("XDG_STATE_HOME")).filePath("ZORV/updater.log");
    EXPECT_EQ(Updater::logURL(), expected);
}
