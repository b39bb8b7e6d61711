/*
 * Checks that an invite goes out as a mailto link built for the current invite address and handed
 * to a workspace, whose answer becomes the result of the delivery. The scripted tests share their
 * address and workspace objects with the mailer, so a test can change either between deliveries
 * and then read the recorded links. The last test puts a DesktopWorkspace in that place, runs the
 * real xdg-open on a scripted mail client, and checks what the client received and whether it
 * outlives its launcher.
 */
#include "MailDraftMailer.h"

#include <gtest/gtest.h>

#include "DesktopWorkspace.h"
#include "Handlers.h"
#include "InviteMail.h"
#include "ProcessRunner.h"
#include "ScriptedWorkspace.h"
#include "SettleTask.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

// A fixed moment, 2030-03-01 09:00 UTC, so the expected links can be built from exactly the values
// that were delivered.
const std::chrono::sys_seconds expiry{std::chrono::sys_days{std::chrono::year{2030} / 3 / 1} + 9h};

struct Fixture {
    std::shared_ptr<InviteAddress> address = std::make_shared<InviteAddress>();
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    // Declared last because members are initialised in declaration order: both pointers must exist
    // before the mailer takes them.
    MailDraftMailer mailer{address, workspace};

    bool deliver() { return *settle(mailer.deliver("bob@example.com", "bob", "zi_secret", expiry)).value; }
};

}  // namespace

TEST(MailDraftMailer, WithoutAnAddressNothingOpens) {
    Fixture f;
    EXPECT_FALSE(f.mailer.canInvite());
    EXPECT_FALSE(f.deliver());
    EXPECT_TRUE(f.workspace->opened.empty());
}

TEST(MailDraftMailer, OpensTheInviteDraftAtTheAddressOfTheMoment) {
    Fixture f;
    f.address->setURL("https://zorv.example.net");
    EXPECT_TRUE(f.mailer.canInvite());
    EXPECT_TRUE(f.deliver());
    ASSERT_EQ(f.workspace->opened.size(), 1u);
    EXPECT_EQ(f.workspace->opened[0],
              InviteMail::mailto("bob@example.com", "bob", "zi_secret", "https://zorv.example.net", expiry));

    // Settings changed the public address: the next invite carries it, with the same mailer.
    f.address->setURL("https://tunnel.example.org/zorv");
    EXPECT_TRUE(f.deliver());
    ASSERT_EQ(f.workspace->opened.size(), 2u);
    EXPECT_EQ(f.workspace->opened[1],
              InviteMail::mailto("bob@example.com", "bob", "zi_secret", "https://tunnel.example.org/zorv", expiry));

    f.address->setURL(std::nullopt);
    EXPECT_FALSE(f.mailer.canInvite());
}

TEST(MailDraftMailer, AMailClientThatRefusesGivesFalse) {
    Fixture f;
    f.address->setURL("https://zorv.example.net");
    f.workspace->opens = false;
    EXPECT_FALSE(f.deliver());
    // The attempt is recorded even though it was refused, which shows that the false came from the
    // workspace and not from a missing address.
    EXPECT_EQ(f.workspace->opened.size(), 1u);
}

// The real xdg-open, without a desktop, in folders of the test's own (so that no mail client of this
// computer is found), hands the draft to the program named in BROWSER.
TEST(MailDraftMailer, ThroughXdgOpenAMailClientInTheForegroundOpenedTheDraftAndOutlivesTheMailer) {
    struct Case {
        std::string name;
        bool stays;
        int status;
    };
    // For the client that stays, status is not an exit code, since its script does not use it; 0
    // only makes the expectation below come out true.
    const Case cases[] = {{"answers at once", false, 0}, {"refuses", false, 3}, {"stays in the foreground", true, 0}};
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const auto handed = folder / "handed";
        const auto pidFile = folder / "pid";
        const handlers::Ending ending(pidFile);
        const auto browser = folder / "bin" / "mail-client";
        handlers::script(
            browser, c.stays ? handlers::staying(pidFile, handed)
                             : "printf '%s\\n' \"$1\" >> '" + handed.string() + "'\nexit " + std::to_string(c.status));
        for (const char* name : {"home", "data", "config", "data-dirs", "config-dirs"}) {
            std::filesystem::create_directories(folder / name);
        }
        const CommandEnvironment environment{
            {"PATH", "/usr/bin:/bin"},
            {"HOME", (folder / "home").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_DATA_DIRS", (folder / "data-dirs").string()},
            {"XDG_CONFIG_DIRS", (folder / "config-dirs").string()},
            {"BROWSER", browser.string()},
        };

        auto address = std::make_shared<InviteAddress>();
        address->setURL("https://zorv.example.net");
        {
            // The one second wait is what the staying client outlasts; the other two scripts exit
            // as soon as they have written their argument.
            auto workspace = std::make_shared<DesktopWorkspace>(environment, 1s);
            MailDraftMailer mailer{address, workspace};
            EXPECT_EQ(*settle(mailer.deliver("bob@example.com", "bob", "zi_secret", expiry)).value, c.status == 0)
                << c.name;
        }
        // xdg-open may ask a refusing handler more than once; every time with the draft as built.
        const std::string draft =
            *InviteMail::mailto("bob@example.com", "bob", "zi_secret", "https://zorv.example.net", expiry) + "\n";
        const std::string asked = readFile(handed);
        // The size must be a whole number of drafts: with a 200 byte draft, two requests leave 400
        // bytes, while a cut or altered length leaves a remainder.
        EXPECT_TRUE(!asked.empty() && asked.size() % draft.size() == 0 && asked.starts_with(draft)) << c.name;
        if (!c.stays) continue;

        // The mailer and its workspace are gone and the app quits: the mail client keeps its draft open.
        ProcessRunner::endRunning();
        QThread::msleep(300);
        const pid_t pid = handlers::pidIn(pidFile);
        // Without a positive process id the check below would say nothing about the client, so the
        // test stops here.
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(handlers::running(pid)) << c.name;
    }
}
