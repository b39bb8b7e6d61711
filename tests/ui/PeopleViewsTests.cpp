/*
 * Drives the invite form, the member and pending rows, the people list and the identity label as a
 * user would, with clicks, keys and typed text. The widgets talk to a FakeViewModel, so a test
 * checks both what is on screen and what the model was asked to do. Since the fake does not change
 * its people when asked to trust or revoke, tests hand rows and lists their new data themselves.
 * Effects that may land later are awaited with a bounded waitUntil.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "FakeViewModel.h"
#include "PeopleViews.h"
#include "SettingsRouter.h"
#include "UITestSupport.h"

using namespace zorv;
using namespace zorv::fake;
using namespace std::chrono;

namespace {

// Holds the two states an InviteForm reads and writes through bindings. The bindings capture this,
// so the object must stay where it is and outlive the form; the tests declare it first, which
// means it is destroyed after the form.
struct Flags {
    bool composing = false;
    bool sending = false;
    BoolBinding composingBinding() {
        return {[this] { return composing; }, [this](bool v) { composing = v; }};
    }
    BoolBinding sendingBinding() {
        return {[this] { return sending; }, [this](bool v) { sending = v; }};
    }
};

// Finds a dialog button by its exact label. The result is null when no label matches, so a caller
// that uses it directly relies on the wording being right.
QPushButton* button(QMessageBox* box, const QString& text) {
    for (auto* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace

// Follows one form from blank to sent. Return moves on or sends depending on what is filled in,
// and a finished invite leaves the form closed and empty.
TEST(InviteForm, BlankFieldsKeepInviteDisabledAndReturnMovesOn) {
    FakeViewModel model;
    model.configValue.publicURL = "https://zorv.example.com";
    Flags flags;
    InviteForm form(model, false, true, flags.composingBinding(), flags.sendingBinding());
    form.show();
    form.activateWindow();
    settle();
    EXPECT_FALSE(form.inviteButton()->isEnabled());
    // Three spaces count as blank, so a filled login alone must not enable the button.
    form.emailField()->setText("   ");
    form.loginField()->setText("mona");
    EXPECT_FALSE(form.inviteButton()->isEnabled());
    form.emailField()->setFocus();
    QTest::keyClick(form.emailField(), Qt::Key_Return);
    EXPECT_TRUE(form.loginField()->hasFocus());
    EXPECT_TRUE(flags.composing);  // focusing a field opens the form by choice
    // The e-mail is still only spaces, so Return in the last field must not send either.
    QTest::keyClick(form.loginField(), Qt::Key_Return);
    EXPECT_TRUE(model.invitesAsked.empty());

    // With both fields filled, Return in the e-mail field sends, the values as typed.
    form.emailField()->setText(" ada@example.com ");
    EXPECT_TRUE(form.inviteButton()->isEnabled());
    form.emailField()->setFocus();
    QTest::keyClick(form.emailField(), Qt::Key_Return);
    ASSERT_EQ(model.invitesAsked.size(), 1u);
    // The form hands over the surrounding spaces untouched; any trimming is left to the model.
    EXPECT_EQ(std::get<0>(model.invitesAsked[0]), " ada@example.com ");
    // The gate is open, but the form may finish its own work after the key press returns. The
    // checks below depend on that work being done, so sending has to drop first.
    ASSERT_TRUE(waitUntil([&] { return !flags.sending; }, 1s));
    EXPECT_FALSE(flags.composing);
    EXPECT_EQ(form.emailField()->text(), "");
    EXPECT_EQ(form.inviteButton()->toolTip(), "Create the invite and open a draft in your mail app.");
}

TEST(InviteForm, IdleInviteButtonKeepsALegibleTitle) {
    FakeViewModel model;
    model.configValue.publicURL = "https://zorv.example.com";
    Flags flags;
    InviteForm form(model, false, true, flags.composingBinding(), flags.sendingBinding());
    form.show();
    settle();
    ASSERT_FALSE(form.inviteButton()->isEnabled());
    // Measured while the button is still disabled, because the fill is compared with that of the
    // enabled button at the end.
    const Drawn idle = drawn(form.inviteButton());
    EXPECT_GE(idle.inkContrast, 4.5);
    form.emailField()->setText("ada@example.com");
    form.loginField()->setText("ada");
    ASSERT_TRUE(form.inviteButton()->isEnabled());
    EXPECT_NE(drawn(form.inviteButton()).fill, idle.fill);
}

// The hint follows a priority: a missing public address comes before the explanation of trust, and
// the trust box decides the text only once an address is set.
TEST(InviteForm, HintsAndSettingsLink) {
    FakeViewModel model;
    Flags flags;
    InviteForm form(model, false, true, flags.composingBinding(), flags.sendingBinding());
    form.show();
    settle();
    // No public address: the orange hint with Settings…, and Invite still works.
    EXPECT_EQ(form.hintLabel()->text(), "Set the public address people reach ZORV at before inviting.");
    ASSERT_TRUE(shown(form.settingsButton(), &form));
    EXPECT_EQ(form.settingsButton()->text(), "Settings\u2026");
    // Ticking the box must not push the address hint aside.
    form.trustedBox()->setChecked(true);
    EXPECT_EQ(form.hintLabel()->text(), "Set the public address people reach ZORV at before inviting.");
    form.emailField()->setText("ada@example.com");
    form.loginField()->setText("ada");
    EXPECT_TRUE(form.inviteButton()->isEnabled());
    int opened = 0;
    // The router is shared and outlives this test, while the lambda refers to the local counter.
    // The connection is therefore cut before the counter goes away.
    auto connection = QObject::connect(&SettingsRouter::shared(), &SettingsRouter::openRequested, [&] { ++opened; });
    form.settingsButton()->click();
    QObject::disconnect(connection);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(SettingsRouter::shared().tab(), SettingsTab::settings);

    model.configValue.publicURL = "https://zorv.example.com";
    // The config was written straight into the fake without publishing, so the form has to be told
    // to read it again.
    form.sync();
    EXPECT_FALSE(shown(form.settingsButton(), &form));
    EXPECT_EQ(form.hintLabel()->text(),
              "In allowed repositories, they can get other authors\u2019 PRs approved even if checks fail.");
    form.trustedBox()->setChecked(false);
    EXPECT_EQ(form.hintLabel()->text(), "They can submit only pull requests they opened.");
}

// Even with a send in progress and composing fixed to true, the form must show no way to close it.
TEST(InviteForm, NeverAClosingButtonWhenNotDismissible) {
    FakeViewModel model;
    Flags flags;
    flags.sending = true;
    InviteForm form(model, true, false, BoolBinding::constant(true), flags.sendingBinding());
    form.show();
    settle();
    EXPECT_FALSE(shown(form.closeButton(), &form));
}

// Giving trust needs a confirmation, taking it away does not. In both cases the box keeps showing
// the stored value, and a click alone never flips it.
TEST(MemberRow, TickingAsksFirstUntickingDoesNot) {
    FakeViewModel model;
    MemberRow row(model, member("m1", "octocat", "mona@example.com"));
    row.show();
    settle();
    EXPECT_EQ(row.trustBox()->accessibleName(), "Trusted access for octocat");
    EXPECT_EQ(row.trustBox()->toolTip().toStdString(), ViewRules::trustExplanation);
    EXPECT_EQ(row.markSymbol()->symbol(), "person.fill");

    row.trustBox()->click();
    EXPECT_FALSE(row.trustBox()->isChecked());  // the stored value until the refresh after the change
    ASSERT_TRUE(row.confirmingTrust());
    QMessageBox* dialog = row.trustConfirmation();
    EXPECT_EQ(dialog->text(), "Trust @octocat?");
    EXPECT_EQ(dialog->informativeText().toStdString(), ViewRules::trustExplanation);
    EXPECT_TRUE(model.trustAsked.empty());
    // Closing without the action changes nothing.
    dialog->reject();
    // Waiting for the row to let go of the dialog matters because the next click has to open a new
    // confirmation.
    ASSERT_TRUE(waitUntil([&] { return !row.confirmingTrust(); }, 1s));
    EXPECT_TRUE(model.trustAsked.empty());

    row.trustBox()->click();
    ASSERT_TRUE(row.confirmingTrust());
    button(row.trustConfirmation(), "Trust member")->click();
    ASSERT_TRUE(waitUntil([&] { return !row.confirmingTrust(); }, 1s));
    EXPECT_EQ(model.trustAsked, (std::vector<std::pair<std::string, bool>>{{"m1", true}}));

    // The fake recorded the request but stored nothing, so the refreshed member is passed in by
    // hand.
    row.setMember(member("m1", "octocat", "mona@example.com", true));
    EXPECT_TRUE(row.trustBox()->isChecked());
    EXPECT_EQ(row.markSymbol()->symbol(), "checkmark.seal.fill");
    row.trustBox()->click();
    EXPECT_FALSE(row.confirmingTrust());
    EXPECT_EQ(model.trustAsked.back(), (std::pair<std::string, bool>{"m1", false}));
    // The request to remove trust has gone out, yet the row still holds a trusted member, so the
    // tick stays until new data arrives.
    EXPECT_TRUE(row.trustBox()->isChecked());
}

// A member with an empty login cannot be given trust, and the e-mail address takes the place of
// the login in the labels and the dialog.
TEST(MemberRow, OlderAccountHasNoTrustBoxButCanBeRevoked) {
    FakeViewModel model;
    MemberRow row(model, member("m9", "", "old@example.com"));
    row.show();
    settle();
    EXPECT_FALSE(shown(row.trustBox(), &row));
    EXPECT_EQ(row.identityView()->identity().detail, "Older ZORV account. Invite again.");
    EXPECT_EQ(row.revokeButton()->button()->accessibleName(), "Revoke access for old@example.com");
    row.revokeButton()->button()->click();
    ASSERT_TRUE(row.revokeButton()->confirming());
    QMessageBox* dialog = row.revokeButton()->confirmation();
    EXPECT_EQ(dialog->text(), "Revoke access for old@example.com?");
    ASSERT_NE(button(dialog, "Go back"), nullptr);
    button(dialog, "Revoke access")->click();
    ASSERT_TRUE(waitUntil([&] { return !row.revokeButton()->confirming(); }, 1s));
    EXPECT_EQ(model.revokedMembers, std::vector<std::string>{"m9"});
}

// Without a login the title falls back to the e-mail address. The expiry is 48 hours after the
// model's fixed clock, which reads as 2 days.
TEST(PendingRow, TitleDetailAndCancelConfirmation) {
    FakeViewModel model;
    PendingRow row(model, invite("i1", std::nullopt, "ada@example.com", model.clock + hours(48), true));
    row.show();
    settle();
    EXPECT_EQ(row.identityView()->identity().title, "ada@example.com");
    EXPECT_EQ(row.identityView()->identity().detail, "Trusted invite expires in 2 days");
    EXPECT_EQ(row.identityView()->toolTip(), "ada@example.com\nTrusted invite expires in 2 days");
    row.revokeButton()->button()->click();
    QMessageBox* dialog = row.revokeButton()->confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Cancel invitation for ada@example.com?");
    button(dialog, "Go back")->click();
    ASSERT_TRUE(waitUntil([&] { return !row.revokeButton()->confirming(); }, 1s));
    // Going back must leave the invitation alone, so nothing may have been asked yet.
    EXPECT_TRUE(model.revokedInvites.empty());
    row.revokeButton()->button()->click();
    // No wait is needed before the check: the request must reach the model during the click, and
    // the fake records it at once.
    button(row.revokeButton()->confirmation(), "Cancel invitation")->click();
    EXPECT_EQ(model.revokedInvites, std::vector<std::string>{"i1"});
}

// Rows are matched by member id, so a refresh with the same people must keep the widget and its
// open question. Once the member is gone, a leftover dialog would ask about someone no longer
// listed.
TEST(PeopleList, RowsSurviveARefreshAndGoneRowsTakeTheirDialog) {
    FakeViewModel model;
    PeopleList list(model);
    list.setPeople({member("m1", "octocat", "mona@example.com"), member("m2", "hubot", "hubot@example.org")}, {});
    list.show();
    settle();
    MemberRow* first = list.memberRows()[0];
    first->trustBox()->click();
    // A QPointer turns null when the dialog is destroyed; a plain pointer would dangle and could
    // not show that.
    QPointer<QMessageBox> dialog = first->trustConfirmation();
    ASSERT_TRUE(dialog);
    list.setPeople({member("m1", "octocat", "mona@example.com"), member("m2", "hubot", "hubot@example.org")}, {});
    EXPECT_EQ(list.memberRows()[0], first);
    EXPECT_TRUE(first->confirmingTrust());
    // From here on the first row may be deleted at any moment, so it must not be used again. The
    // wait also delivers deferred deletes, which lets a dialog removed that way disappear.
    list.setPeople({member("m2", "hubot", "hubot@example.org")}, {});
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }, 1s));
    EXPECT_EQ(list.memberRows().size(), 1u);
}

// The 212 characters cannot fit a view 200 pixels wide. The cut falls in the middle, marked by an
// ellipsis, so the domain at the end stays readable and the text does not wrap.
TEST(Identity, LongTextsStayOnOneLineCutInTheMiddle) {
    IdentityView view({std::string(200, 'a') + "@example.com", "detail"});
    view.resize(200, 40);
    view.show();
    settle();
    auto* title = view.findChild<QLabel*>("identityTitle");
    EXPECT_TRUE(title->text().contains(QChar(0x2026)));
    EXPECT_TRUE(title->text().endsWith("example.com"));
    EXPECT_FALSE(title->wordWrap());
}
