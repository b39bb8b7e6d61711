#include <gtest/gtest.h>

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "AppModelSupport.h"
#include "InviteMail.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

const std::string stillStarting = "ZORV is still starting. Save once the API is running.";
const std::string changedOutside =
    "config.json was changed outside ZORV. Press Revert to load it, then make your change again.";

// An empty list means the config was saved; otherwise it holds the sentences for the owner. The
// value is dereferenced unchecked here and in the next two helpers, so the task must not throw:
// settle would then fill only the error.
std::vector<std::string> save(AppModel& model, ZORVConfig config) { return *settle(model.saveConfig(config)).value; }
// No value means the file was loaded or there was nothing to load; a string is the reason for
// refusing.
std::optional<std::string> revert(AppModel& model) { return *settle(model.reloadConfig()).value; }
bool invite(AppModel& model, const std::string& email, const std::string& login, bool trusted = false) {
    return *settle(model.invite(email, login, trusted)).value;
}

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// refresh

TEST(AppModelRefresh, KeepsTheFirstFiveActivityEntries) {
    // Three stays under the cap and seven goes over it, so the activity lists have min(3, 5) = 3
    // and min(7, 5) = 5 entries while the invites are kept in full.
    for (const int made : {3, 7}) {
        ModelFixture f;
        AppModel& model = f.started();
        for (int i = 0; i < made; ++i)
            model.service()->createInvite("p" + std::to_string(i) + "@example.com", "p" + std::to_string(i), false);
        settle(model.refresh());
        EXPECT_EQ(model.invites().size(), std::size_t(made));
        const std::vector<ActivityEntry> recent = model.service()->recentActivity();
        ASSERT_EQ(model.activity().size(), std::size_t(std::min(made, 5)));
        // Only the model's length is compared, which checks that it kept the front of the
        // service's list in the same order.
        EXPECT_TRUE(std::equal(model.activity().begin(), model.activity().end(), recent.begin()));
    }
}

TEST(AppModelRefresh, AsksForTheApproverAtMostEveryTenSeconds) {
    ModelFixture f;
    AppModel& model = f.started();
    const auto first = *model.approverCheckedAt();

    // Time here is the fixture's uptime, moved by hand. After 4 s the refresh leaves the last
    // check alone; another 6 s makes exactly 10 s, which is already enough for a new one.
    f.uptime += 4s;
    settle(model.refresh());
    EXPECT_EQ(model.approverCheckedAt(), first);

    f.uptime += 6s;
    settle(model.refresh());
    EXPECT_EQ(model.approverCheckedAt(), first + 10s);
}

TEST(AppModelRefresh, ChangedFiresOncePerFieldThatTookADifferentValue) {
    ModelFixture f;
    AppModel& model = f.started();
    int changes = 0;
    QObject::connect(&model, &AppModel::changed, [&changes] { ++changes; });

    model.setNotice("x");
    model.setNotice("x");
    // The second setNotice brings the same value and so gives no signal.
    EXPECT_EQ(changes, 1);
    // Nothing new, and the approver is not asked again yet.
    settle(model.refresh());
    EXPECT_EQ(changes, 1);
    // A new invite changes the invites and the activity; the members stay.
    model.service()->createInvite("p@example.com", "p", false);
    settle(model.refresh());
    // One before, plus one for the invites and one for the activity. A single signal per refresh
    // would give 2 here.
    EXPECT_EQ(changes, 3);
    model.setNotice(std::nullopt);
    // Clearing the notice counts as a different value too.
    EXPECT_EQ(changes, 4);
}

TEST(AppModelRefresh, BeforeStartUpSucceededThereIsNothingToRefresh) {
    ModelFixture f;
    // make() only builds the model, where started() also runs start-up, so there is no service
    // yet. Refresh must then do nothing, and an invite reports false without a notice.
    AppModel& model = f.make();
    settle(model.refresh());
    EXPECT_EQ(model.approverCheckedAt(), std::nullopt);
    EXPECT_FALSE(*settle(model.invite("a@example.com", "a", false)).value);
    EXPECT_EQ(model.notice(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// people

TEST(AppModelPeople, AnInviteOpensItsMailDraft) {
    ModelFixture f;
    AppModel& model = f.started();
    EXPECT_TRUE(invite(model, "bob@example.com", "bob", true));
    ASSERT_EQ(model.invites().size(), 1u);
    const Invite& made = model.invites()[0];
    EXPECT_TRUE(made.trusted);
    EXPECT_EQ(model.notice(),
              std::optional<std::string>("Mail draft opened for bob@example.com. Press Send in your mail app."));
    ASSERT_EQ(f.workspace->opened.size(), 1u);
    const std::string& url = f.workspace->opened[0];
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(url.rfind("mailto:bob@example.com?subject=", 0), 0u) << url;
    // The draft carries the one secret whose hash the invite keeps.
    EXPECT_NE(url.find("zorv_inv_"), std::string::npos);
}

TEST(AppModelPeople, AnInviteWithoutAMailClientStillExists) {
    ModelFixture f;
    AppModel& model = f.started();
    // The invite is made before the mail client is asked, so a failed opening doesn't undo it: the
    // action still returns true and only the notice differs.
    f.workspace->opens = false;
    EXPECT_TRUE(invite(model, "bob@example.com", "bob"));
    EXPECT_EQ(model.invites().size(), 1u);
    EXPECT_EQ(model.notice(), std::optional<std::string>("Could not open a mail client for bob@example.com."));
}

TEST(AppModelPeople, InvitesAreRefusedWithTheirSentence) {
    ModelFixture f;
    ZORVConfig config = ModelFixture::config();
    // People elsewhere can't reach localhost, so the invite is refused before the service stores
    // anything, even though the email and login are fine.
    config.publicURL = "http://localhost:8787";
    AppModel& model = f.started(config);
    EXPECT_FALSE(invite(model, "bob@example.com", "bob"));
    EXPECT_EQ(model.notice(), std::optional<std::string>("Set the public address in Settings to the https address "
                                                         "people reach ZORV at (your tunnel). An invite never points "
                                                         "at localhost."));
    EXPECT_TRUE(model.service()->invites().empty());

    // With a reachable address saved, the cases below can fail only on the email or the login. No
    // restart lies between, so the new address counts at once.
    ZORVConfig reachable = model.config();
    reachable.publicURL = "https://zorv.example.net";
    ASSERT_TRUE(save(model, reachable).empty());
    struct Case {
        std::string email;
        std::string login;
        std::string notice;
    };
    const Case cases[] = {
        {"not an address", "bob", "That is not an email address ZORV will invite."},
        {"bob@example.com", "-bob-", "That is not a GitHub login (letters, digits and hyphens, up to 39)."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(invite(model, c.email, c.login));
        EXPECT_EQ(model.notice(), std::optional<std::string>(c.notice));
    }
    EXPECT_TRUE(model.service()->invites().empty());
    EXPECT_TRUE(f.workspace->opened.empty());
}

TEST(AppModelPeople, CancellingTrustingAndRevokingRefreshTheLists) {
    ModelFixture f;
    AppModel& model = f.started();
    ASSERT_TRUE(invite(model, "bob@example.com", "bob"));
    model.setNotice(std::nullopt);
    // Copied because revoking refreshes the list this id comes from.
    const std::string inviteID = model.invites()[0].id;

    // Ids the service does not know: no notice, only a thrown error sets one.
    settle(model.revokeInvite("nosuchinvite"));
    settle(model.setTrusted("nosuchmember", true));
    settle(model.revokeMember("nosuchmember"));
    EXPECT_EQ(model.notice(), std::nullopt);

    settle(model.revokeInvite(inviteID));
    // A revoked invite stays in the list and only its status changes, so index 0 is still valid.
    EXPECT_EQ(model.invites()[0].status(std::chrono::time_point_cast<std::chrono::seconds>(f.now)),
              Invite::Status::revoked);

    // A member changes on the service's side; the model shows it after its own action.
    const CreatedInvite created = model.service()->createInvite("carol@example.com", "carol", false);
    // Redeemed directly on the service, so the model learns of the new member only through the
    // refresh that follows setTrusted.
    const Redeemed redeemed = model.service()->redeem(created.secret, ClientInfo::unknown);
    settle(model.setTrusted(redeemed.memberID, true));
    ASSERT_EQ(model.members().size(), 1u);
    EXPECT_TRUE(model.members()[0].trusted);
    settle(model.revokeMember(redeemed.memberID));
    EXPECT_FALSE(model.members()[0].isActive());
    EXPECT_EQ(model.notice(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// configuration

TEST(AppModelConfig, SavingAppliesAtOnceWhatNeedsNoRelaunch) {
    ModelFixture f;
    AppModel& model = f.started();
    EXPECT_FALSE(model.needsRelaunch());

    ZORVConfig changed = model.config();
    changed.allowedRepositories = {"Octo/Widgets"};
    changed.maxChangedFiles = 4;
    changed.maxChangedLines = 99;
    changed.inviteHours = 720;
    changed.publicURL = "https://tunnel.example.org/zorv/";
    EXPECT_TRUE(save(model, changed).empty());
    EXPECT_EQ(model.config(), changed);
    EXPECT_EQ(ZORVConfig::load(f.configFile()), changed);
    // The checks from here on ask the running service, since a saved file alone wouldn't show that
    // the change took effect.
    EXPECT_EQ(model.service()->policy(), RepositoryPolicy({"Octo/Widgets"}));
    EXPECT_EQ(model.service()->limits(), (SizeLimits{4, 99}));
    // 720 hours are 2,592,000 seconds, or 30 days.
    EXPECT_EQ(model.service()->inviteLifetime(), std::chrono::duration<double>(720 * 3600));
    // The saved config keeps the trailing slash as typed; the address made from it drops the
    // slash, so that paths can be appended.
    EXPECT_EQ(model.inviteAddress()->url(), std::optional<std::string>("https://tunnel.example.org/zorv"));
    EXPECT_FALSE(model.needsRelaunch());
    // The launched config keeps the values from start-up. It now differs from the saved one while
    // needsRelaunch stays false, so that flag can't be a plain comparison of the two after a
    // successful start.
    EXPECT_NE(model.launchedConfig(), changed);
}

TEST(AppModelConfig, APortChangeWaitsForARelaunch) {
    ModelFixture f;
    AppModel& model = f.started();
    const ZORVConfig launched = model.config();
    ZORVConfig moved = launched;
    // Picks a port that surely differs from the launched one: 65000, or 65001 if 65000 is in use
    // already. It is only saved, never bound.
    moved.port = static_cast<std::uint16_t>(launched.port == 65000 ? 65001 : 65000);
    EXPECT_TRUE(save(model, moved).empty());
    EXPECT_TRUE(model.needsRelaunch());
    EXPECT_EQ(model.launchedConfig(), launched);
    // Saving the launched config back removes the need, so needsRelaunch has to follow the current
    // values and must not latch once set.
    EXPECT_TRUE(save(model, launched).empty());
    EXPECT_FALSE(model.needsRelaunch());
}

TEST(AppModelConfig, AfterAFailedStartAnySavedChangeNeedsARelaunch) {
    ModelFixture f;
    const ZORVConfig config = ModelFixture::config();
    QTcpServer taken;
    // Holding the port makes start-up fail. The listener has to stay open until started() is done.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, config.port));
    AppModel& model = f.started(config);
    ASSERT_TRUE(std::holds_alternative<Startup::Phase::Failed>(f.phase().value));
    EXPECT_FALSE(model.needsRelaunch());
    ZORVConfig changed = model.config();
    changed.maxChangedFiles = 3;
    EXPECT_TRUE(save(model, changed).empty());
    // On a running service this same field applies at once. After a failed start it takes a
    // relaunch, while the failure alone, without a saved change, asks for none.
    EXPECT_TRUE(model.needsRelaunch());
}

TEST(AppModelConfig, SavingIsRefusedInOrder) {
    ModelFixture f;
    AppModel& model = f.started();
    ZORVConfig bad = model.config();
    bad.inviteHours = 0;
    bad.ghPath = "gh";
    // Two fields are wrong, and save hands back the config's whole list of problems, not just the
    // first.
    EXPECT_EQ(save(model, bad), bad.problems());

    ZORVConfig good = model.config();
    good.maxChangedFiles = 5;

    // An editor changed the file: the model's copy is out of date.
    ZORVConfig edited = model.config();
    edited.maxChangedLines = 7;
    edited.save(f.configFile());
    // The draft itself is valid; it is refused because the file no longer matches the model's
    // copy, and saving would wipe out the editor's change.
    EXPECT_EQ(save(model, good), std::vector<std::string>{changedOutside});
    EXPECT_EQ(ZORVConfig::load(f.configFile()), edited);
    EXPECT_EQ(revert(model), std::nullopt);
    EXPECT_EQ(model.config(), edited);
    // Revert also applies the loaded values to the running service.
    EXPECT_EQ(model.service()->limits().maxChangedLines, 7);
    // The draft was copied before the outside edit, so it takes over the edited limit before
    // saving; otherwise the save would set it back.
    good.maxChangedLines = 7;
    EXPECT_TRUE(save(model, good).empty());

    // Unreadable on disk: nothing is written over it.
    writeFile(f.configFile(), "{\"port\": \"x\"}");
    // The file is valid JSON, but its port is a string, so it can't be decoded as a config.
    EXPECT_EQ(save(model, good),
              std::vector<std::string>{"config.json was changed outside ZORV and can no longer be read. Fix it in a "
                                       "text editor, or delete it to start from the defaults."});
    EXPECT_EQ(revert(model), std::optional<std::string>("config.json cannot be read. Fix it in a text editor, or "
                                                        "delete it to start from the defaults."));
    // Neither the refused save nor the refused revert may touch the bytes the owner still has to
    // repair.
    EXPECT_EQ(readFile(f.configFile()), "{\"port\": \"x\"}");

    // Deleted meanwhile: Revert changes nothing, and a save writes the file again.
    std::filesystem::remove(f.configFile());
    // A missing file is no error and doesn't reset to the defaults: the model keeps what it has.
    // It doesn't count as an outside change either, so the save below goes through.
    EXPECT_EQ(revert(model), std::nullopt);
    EXPECT_EQ(model.config(), good);
    good.maxChangedFiles = 6;
    EXPECT_TRUE(save(model, good).empty());
    EXPECT_EQ(ZORVConfig::load(f.configFile()), good);
}

TEST(AppModelConfig, NothingIsSavedWhileStartingOrWhenTheConfigCouldNotBeRead) {
    ModelFixture f;
    f.heldKeychain = std::make_shared<HeldSecretStore>();
    AppModel::Environment environment = f.environment();
    // The held keychain doesn't answer until release(), and a grace of 60 s outlasts the test, so
    // start-up stays at the adminToken step for as long as needed.
    environment.keychainGrace = 60s;
    AppModel& model = f.make(std::move(environment));
    ModelFixture::config().save(f.configFile());
    for (int i = 0; i < 8; ++i) f.github->answerLogin("zorv-approver");
    // Not passed to settle, which would wait for the whole start-up; the checks below need it half
    // done.
    QCoro::Task<void> starting = model.start();
    ASSERT_TRUE(waitUntil([&] { return model.configLoaded(); }));
    ASSERT_EQ(f.phase(), Startup::Phase::starting(Startup::Step::adminToken));

    // Even a draft with problems gets the still-starting sentence.
    ZORVConfig bad = model.config();
    bad.inviteHours = 0;
    // The start-up check comes before the config's own problems, which would otherwise be listed
    // for the zero hours.
    EXPECT_EQ(save(model, bad), std::vector<std::string>{stillStarting});
    ZORVConfig edited = model.config();
    edited.maxChangedFiles = 2;
    edited.save(f.configFile());
    EXPECT_EQ(revert(model), std::optional<std::string>("ZORV is still starting. Try again once the API is running."));
    // The refused revert must not load the edit either. Once start-up has finished, the same call
    // does.
    EXPECT_NE(model.config(), edited);

    f.heldKeychain->release();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Startup::Phase::Running>(f.phase().value); }));
    EXPECT_EQ(revert(model), std::nullopt);
    EXPECT_EQ(model.config(), edited);

    ModelFixture broken;
    writeFile(broken.configFile(), "[]");
    // Passing no config leaves the file written above in place. It holds valid JSON, but an array
    // where an object is needed.
    AppModel& unreadable = broken.started(std::nullopt);
    const std::string notRead = "config.json could not be read. Fix it in a text editor and relaunch.";
    // Even a default config isn't saved here, because that would replace the file the owner has
    // yet to fix.
    EXPECT_EQ(save(unreadable, ZORVConfig()), std::vector<std::string>{notRead});
    EXPECT_EQ(revert(unreadable), std::optional<std::string>(notRead));
    EXPECT_EQ(readFile(broken.configFile()), "[]");
}

// ---------------------------------------------------------------------------------------------------------
// relaunch, clipboard, log

TEST(AppModelRelaunch, OutsideAnAppBundleOnlyTellsTheOwner) {
    ModelFixture f;
    AppModel& model = f.started();
    model.relaunch();
    EXPECT_EQ(model.notice(), std::optional<std::string>("Quit ZORV and open it again to apply the change."));
    // No helper process is started and the app doesn't quit, as there is no bundle to open again.
    EXPECT_TRUE(f.detached.empty());
    EXPECT_EQ(f.terminated, 0);
}

TEST(AppModelRelaunch, InsideAnAppBundleWaitsForThisProcessThenStartsTheBundleAgain) {
    ModelFixture f;
    AppModel::Environment environment = f.environment();
    environment.bundle = "/opt/apps/ZORV.app";
    AppModel& model = f.make(std::move(environment));
    // Starts the model just made, with its bundle path, instead of building another one.
    f.started();
    model.relaunch();
    ASSERT_EQ(f.detached.size(), 1u);
    EXPECT_EQ(f.detached[0].first, "/bin/sh");
    // After -c and the script, "sh" becomes $0, the process id $1 and the bundle path $2. kill -0
    // sends no signal and only tests whether the process exists, so the loop looks every 0.2 s and
    // then starts the app. As a quoted argument, a path with spaces stays in one piece.
    EXPECT_EQ(f.detached[0].second,
              (std::vector<std::string>{"-c",
                                        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec "
                                        "\"$2/Contents/MacOS/ZORV\"",
                                        "sh", std::to_string(::getpid()), "/opt/apps/ZORV.app"}));
    EXPECT_EQ(f.terminated, 1);
    EXPECT_EQ(model.notice(), std::nullopt);

    // If the helper can't be started, the app has to keep running, since nothing would open it
    // again. The count stays at the 1 from the first relaunch.
    f.detachedStarts = false;
    model.relaunch();
    EXPECT_EQ(f.terminated, 1);
    EXPECT_EQ(model.notice(), std::optional<std::string>("Could not relaunch ZORV. Quit it and open it again."));
}

TEST(AppModelClipboard, TheAdminTokenIsCopiedConcealedAndLeavesAfterTheDelay) {
    ModelFixture f;
    AppModel& model = f.started();
    model.copyAdminToken();
    const QString token = QString::fromStdString(model.startup()->credential()->current());
    EXPECT_EQ(clipboardText(), token);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The marker travels in the same clipboard data as the text, so a program that knows this type
    // can tell that the text is a secret.
    EXPECT_EQ(data->data(AppModel::concealedType), QByteArray("secret"));
    EXPECT_EQ(model.notice(), std::optional<std::string>("Admin token copied. It leaves the clipboard in 30 seconds."));
    EXPECT_TRUE(waitUntil([] { return clipboardText().isEmpty(); }));

    // Something copied meanwhile stays.
    model.copyAdminToken();
    QGuiApplication::clipboard()->setText(QStringLiteral("the owner's own text"));
    // This wait proves something only while the fixture's clipboard delay is shorter than 400 ms.
    // Clearing must depend on the clipboard still holding our copy, not on the timer alone.
    EXPECT_FALSE(waitUntil([] { return clipboardText().isEmpty(); }, 400ms));
    EXPECT_EQ(clipboardText(), QStringLiteral("the owner's own text"));

    // Copied twice: the first timer leaves the second copy, the second timer clears it.
    model.copyAdminToken();
    model.copyAdminToken();
    // The second copy has the same text as the first, so comparing texts alone couldn't tell which
    // timer the clipboard belongs to.
    EXPECT_EQ(clipboardText(), token);
    EXPECT_TRUE(waitUntil([] { return clipboardText().isEmpty(); }));
}

TEST(AppModelClipboard, TheDesktopReportingOurOwnCopyBackIsNoChange) {
    ModelFixture f;
    AppModel& model = f.started();
    model.copyAdminToken();
    // A Wayland compositor tells the app about its own selection once it has taken the offer, after
    // the copy; the clipboard still holds the token then, so the token must still leave on time.
    Q_EMIT QGuiApplication::clipboard()->dataChanged();
    EXPECT_EQ(clipboardText(), QString::fromStdString(model.startup()->credential()->current()));
    // Were the signal taken for someone else's copy, the clearing would be dropped and the token
    // would stay on the clipboard.
    EXPECT_TRUE(waitUntil([] { return clipboardText().isEmpty(); }));
}

TEST(AppModelClipboard, NothingIsCopiedWithoutARunningAdminAPI) {
    ModelFixture f;
    ZORVConfig config = ModelFixture::config();
    config.adminAPI = false;
    AppModel& model = f.started(config);
    // Put there first so that a wrongly made copy would show up as a change.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    model.copyAdminToken();
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
    EXPECT_EQ(model.notice(), std::nullopt);
}

TEST(AppModelClipboard, TheTemporaryTokenIsNamedWhileTheKeychainHasNotAnswered) {
    ModelFixture f;
    f.heldKeychain = std::make_shared<HeldSecretStore>();
    AppModel::Environment environment = f.environment();
    // The grace runs out after 10 ms without an answer, so start-up goes on with a temporary
    // token. That is why the phase below is running while the keychain still counts as waiting.
    environment.keychainGrace = 10ms;
    f.make(std::move(environment));
    AppModel& model = f.started();
    ASSERT_TRUE(std::holds_alternative<Startup::Phase::Running>(f.phase().value));
    ASSERT_EQ(model.startup()->keychain(), Startup::KeychainState::waiting());
    model.copyAdminToken();
    EXPECT_EQ(model.notice(), std::optional<std::string>("Temporary admin token copied: the keychain has not answered "
                                                         "yet, and its token replaces this one when it does."));
    // The temporary token leaves the clipboard after the delay like the stored one.
    EXPECT_TRUE(waitUntil([] { return clipboardText().isEmpty(); }));
}

TEST(AppModelLog, RevealsTheLogOnceThereIsOne) {
    ModelFixture f;
    AppModel& model = f.started();
    model.revealLog();
    EXPECT_EQ(model.notice(), std::optional<std::string>("No requests yet: requests.log appears with the first one."));
    EXPECT_TRUE(f.workspace->revealed.empty());

    // Clears the notice from the first attempt, so that the last check shows the successful reveal
    // sets none.
    model.setNotice(std::nullopt);
    writeFile(f.support() / "requests.log", "{}\n");
    model.revealLog();
    // Waited for, because the reveal may come after revealLog has returned.
    EXPECT_TRUE(waitUntil([&] { return !f.workspace->revealed.empty(); }));
    EXPECT_EQ(f.workspace->revealed[0], f.support() / "requests.log");
    EXPECT_EQ(model.notice(), std::nullopt);
}
