/*
 * Checks that a mailer built on a shared address and a workspace opens one invite draft for a
 * delivery and reports whether that worked. The address is read at delivery time, so the tests
 * change it on the fixture and keep the same mailer. The scripted workspace records each link it
 * is given in opened and answers by its opens flag.
 */
#include "MailDraftMailer.h"

#include <gtest/gtest.h>

#include "InviteMail.h"
#include "ScriptedWorkspace.h"
#include "SettleTask.h"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

const std::chrono::sys_seconds expiry{std::chrono::sys_days{std::chrono::year{2030} / 3 / 1} + 9h};

struct Fixture {
    std::shared_ptr<InviteAddress> address = std::make_shared<InviteAddress>();
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    MailDraftMailer mailer{address, workspace};

    // The arguments are fixed, so only the address and the workspace make one delivery differ from
    // another.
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

    // Taking the address away also ends the ability to invite, even after successful deliveries.
    f.address->setURL(std::nullopt);
    EXPECT_FALSE(f.mailer.canInvite());
}

TEST(MailDraftMailer, AMailClientThatRefusesGivesFalse) {
    Fixture f;
    f.address->setURL("https://zorv.example.net");
    f.workspace->opens = false;
    EXPECT_FALSE(f.deliver());
    // The draft was handed over once, so false here means refused and not skipped.
    EXPECT_EQ(f.workspace->opened.size(), 1u);
}
