#pragma once

#include <functional>
#include <map>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "BoolBinding.h"
#include "StateFile.h"
#include "ViewModel.h"
#include "ViewRules.h"
#include "Widgets.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zorv {

// The form that creates an invite and opens its e-mail draft. Its fields start empty each time a
// container puts a new one on screen, and keep what the owner types while it stays there.
class InviteForm : public QWidget {
    Q_OBJECT
public:
    InviteForm(ViewModel& model, bool canCancel, bool dismissible, BoolBinding composing, BoolBinding sending,
               QWidget* parent = nullptr);

    void setCanCancel(bool canCancel);
    // Redraws from the model and the container's flags.
    void sync();

    bool canSend() const;
    void send();

    QLineEdit* emailField() const { return email_; }
    QLineEdit* loginField() const { return login_; }
    QCheckBox* trustedBox() const { return trusted_; }
    QPushButton* inviteButton() const { return invite_; }
    QPushButton* closeButton() const { return close_; }
    QWidget* fieldBox() const { return box_; }
    QLabel* hintLabel() const { return hint_->textLabel(); }
    Widgets::MessageRowWidget* hintRow() const { return hint_; }
    QPushButton* settingsButton() const { return settings_; }
    QLabel* emailLabel() const { return emailLabel_; }
    QLabel* loginLabel() const { return loginLabel_; }
    Symbols::SymbolLabel* emailSymbol() const { return emailSymbol_; }
    Symbols::SymbolLabel* loginSymbol() const { return loginSymbol_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void focusChanged();
    // When an invite ends: the focus back in the field for the next one, or in the one to correct.
    void focusAfterInvite(bool created);

    ViewModel& model_;
    bool canCancel_;
    bool dismissible_;
    BoolBinding composing_;
    BoolBinding sending_;

    QPushButton* close_;
    QWidget* box_;
    QWidget* emailRow_;
    QWidget* loginRow_;
    QLabel* emailLabel_;
    QLabel* loginLabel_;
    Symbols::SymbolLabel* emailSymbol_;
    Symbols::SymbolLabel* loginSymbol_;
    QLineEdit* email_;
    QLineEdit* login_;
    QCheckBox* trusted_;
    QPushButton* invite_;
    Widgets::MessageRowWidget* hint_;
    QPushButton* settings_;
};

// A button guarded by a confirmation dialog: "<action> for <email>?" with <action> and "Go back".
class RevokeButton : public QWidget {
    Q_OBJECT
public:
    RevokeButton(const std::string& label, const std::string& action, const std::string& email,
                 std::function<QCoro::Task<void>()> perform, QWidget* parent = nullptr);

    void setEmail(const std::string& email);
    QPushButton* button() const { return button_; }
    // The open confirmation, or nullptr.
    QMessageBox* confirmation() const { return dialog_; }
    bool confirming() const { return dialog_ != nullptr; }

private:
    void confirm();

    std::string action_;
    std::string email_;
    std::function<QCoro::Task<void>()> perform_;
    QPushButton* button_;
    QPointer<QMessageBox> dialog_;
};

// A title over a detail line, each cut in the middle when too long; the hover text shows both whole.
class IdentityView : public QWidget {
public:
    explicit IdentityView(const ViewRules::Identity& identity, QWidget* parent = nullptr);
    void setIdentity(const ViewRules::Identity& identity);
    const ViewRules::Identity& identity() const { return identity_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    ViewRules::Identity identity_;
    QLabel* title_;
    QLabel* detail_;
};

// One active member: the mark, who it is, the trust checkbox (with its confirmation) and Revoke.
class MemberRow : public QWidget {
    Q_OBJECT
public:
    MemberRow(ViewModel& model, const Member& member, QWidget* parent = nullptr);

    void setMember(const Member& member);
    const Member& member() const { return member_; }

    QCheckBox* trustBox() const { return trust_; }
    IdentityView* identityView() const { return identity_; }
    RevokeButton* revokeButton() const { return revoke_; }
    Symbols::SymbolLabel* markSymbol() const { return mark_; }
    // The open trust confirmation, or nullptr.
    QMessageBox* trustConfirmation() const { return trustDialog_; }
    bool confirmingTrust() const { return trustDialog_ != nullptr; }

private:
    void trustClicked();
    void render();

    ViewModel& model_;
    Member member_;
    QWidget* markHolder_;
    Symbols::SymbolLabel* mark_;
    IdentityView* identity_;
    QCheckBox* trust_;
    RevokeButton* revoke_;
    QPointer<QMessageBox> trustDialog_;
};

// One pending invite: the mark, who it is for and when it expires, and Cancel.
class PendingRow : public QWidget {
    Q_OBJECT
public:
    PendingRow(ViewModel& model, const Invite& invite, QWidget* parent = nullptr);

    void setInvite(const Invite& invite);
    const Invite& invite() const { return invite_; }
    IdentityView* identityView() const { return identity_; }
    RevokeButton* revokeButton() const { return revoke_; }

private:
    ViewModel& model_;
    Invite invite_;
    IdentityView* identity_;
    RevokeButton* revoke_;
};

// The members and pending invites on one group background, rows kept by id across redraws so an open
// confirmation stays with its row.
class PeopleList : public Widgets::GroupBox {
public:
    explicit PeopleList(ViewModel& model, QWidget* parent = nullptr);

    void setPeople(const std::vector<Member>& active, const std::vector<Invite>& pending);

    std::vector<MemberRow*> memberRows() const;
    std::vector<PendingRow*> pendingRows() const;
    // For each row on screen, in order: whether a divider stands before it.
    std::vector<bool> dividers() const;

private:
    ViewModel& model_;
    QVBoxLayout* layout_;
    std::map<std::string, QPointer<MemberRow>> members_;
    std::map<std::string, QPointer<PendingRow>> invites_;
    std::vector<QWidget*> order_;  // rows and dividers as laid out
};

}  // namespace zorv
