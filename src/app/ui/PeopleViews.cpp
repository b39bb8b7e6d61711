/*
 * Builds the widgets for inviting people and for managing members and pending invites. PeopleList
 * turns two vectors into rows, reusing a row whose id is still present, and each row hands its
 * data down to an IdentityView and a RevokeButton. Changes travel the other way: a click, in most
 * cases confirmed in a dialog, starts a detached coroutine on the model, and a row shows the
 * outcome when it is next given fresh data. InviteForm keeps its composing and sending flags with
 * its container, reached through bindings, so a send can finish after the form is gone.
 */
#include "PeopleViews.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Detach.h"
#include "SettingsRouter.h"

namespace zorv {

using namespace Widgets;
using ViewRules::Tint;

namespace {

// A symbol on a tinted circle: the 32-point mark of the people rows.
class CircleMark : public QWidget {
public:
    CircleMark(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }
    void setFill(QColor fill) {
        fill_ = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The default pen would draw a dark ring around the tinted circle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawEllipse(rect());
    }

private:
    QColor fill_;
};

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.14 ends at 0.07.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// Builds a window-modal question without showing it: the caller adds the buttons and then calls
// open(). The box deletes itself when closed, so it has to live on the heap, and callers hold it
// in a QPointer. An empty message leaves out the second text.
QMessageBox* confirmationDialog(QWidget* parent, const std::string& title, const std::string& message) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(qs(ViewRules::appName));
    box->setText(qs(title));
    if (!message.empty()) box->setInformativeText(qs(message));
    box->setWindowModality(Qt::WindowModal);
    return box;
}

// A row of the field box: the symbol and label in an 86-point column, then the field.
QWidget* fieldRow(QWidget* parent, const std::string& symbol, const std::string& text, QLineEdit* field,
                  Symbols::SymbolLabel*& symbolOut, QLabel*& labelOut) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    auto* labelColumn = new QWidget(row);
    labelColumn->setFixedWidth(86);
    auto* labelLayout = new QHBoxLayout(labelColumn);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(6);
    // Handed back through the reference parameters because focusChanged() recolours both later.
    symbolOut = new Symbols::SymbolLabel(symbol, Tint::primary, 14, labelColumn);
    labelOut = label(text, Symbols::bodyFont(), Tint::primary, false, labelColumn);
    labelLayout->addWidget(symbolOut);
    labelLayout->addWidget(labelOut);
    labelLayout->addStretch();
    layout->addWidget(labelColumn);
    // The caller creates the field without a parent; from here on the row owns it.
    field->setParent(row);
    field->setFrame(false);
    field->setFont(Symbols::bodyFont());
    field->setStyleSheet("QLineEdit { background: transparent; }");
    layout->addWidget(field, 1);
    return row;
}

}  // namespace

// ---- InviteForm

InviteForm::InviteForm(ViewModel& model, bool canCancel, bool dismissible, BoolBinding composing, BoolBinding sending,
                       QWidget* parent)
    : QWidget(parent),
      model_(model),
      canCancel_(canCancel),
      dismissible_(dismissible),
      composing_(std::move(composing)),
      sending_(std::move(sending)) {
    setObjectName("inviteForm");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(label("Invite someone", Symbols::title3Font(), Tint::primary, false, this));
    header->addStretch();
    // This text is only a start: sync() chooses between the possible titles and hides the button
    // when there is none.
    close_ = borderlessButton("Cancel", this);
    close_->setObjectName("inviteClose");
    header->addWidget(close_);
    column->addLayout(header);

    box_ = new GroupBox(this);
    auto* boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(12, 0, 12, 0);
    boxLayout->setSpacing(0);
    email_ = new QLineEdit;
    email_->setObjectName("inviteEmail");
    email_->setPlaceholderText(qs(ViewRules::emailPlaceholder));
    email_->setAccessibleName("Email");
    login_ = new QLineEdit;
    login_->setObjectName("inviteLogin");
    login_->setPlaceholderText("Username");
    login_->setAccessibleName("GitHub login");
    // These two calls also fill the symbol and label members that focusChanged() uses, so they
    // have to come before the event filter is installed.
    emailRow_ = fieldRow(box_, "envelope", "Email", email_, emailSymbol_, emailLabel_);
    loginRow_ = fieldRow(box_, "at", "GitHub", login_, loginSymbol_, loginLabel_);
    boxLayout->addWidget(emailRow_);
    boxLayout->addWidget(divider(0, box_));
    boxLayout->addWidget(loginRow_);
    column->addWidget(box_);

    auto* actions = new QHBoxLayout;
    trusted_ = new QCheckBox("Trusted", this);
    trusted_->setObjectName("inviteTrusted");
    actions->addWidget(trusted_);
    actions->addStretch();
    invite_ = prominentButton("Invite", this);
    invite_->setObjectName("inviteSend");
    invite_->setToolTip("Create the invite and open a draft in your mail app.");
    setProminentSymbol(invite_, "envelope");
    // Return is handled by the fields' own signals below. As the default button of a dialog, this
    // one could be clicked by the same key press.
    invite_->setAutoDefault(false);
    invite_->setDefault(false);
    actions->addWidget(invite_);
    column->addLayout(actions);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(8);
    hint_ =
        new MessageRowWidget({{"exclamationmark.triangle.fill", Tint::orange}, ""}, Symbols::calloutFont(), 6, this);
    hint_->setObjectName("inviteHint");
    settings_ = linkButton("Settings\u2026", this);
    settings_->setObjectName("inviteSettings");
    hintRow->addWidget(hint_, 1);
    hintRow->addWidget(settings_, 0, Qt::AlignTop);
    column->addLayout(hintRow);

    // The fields report focus changes, the rows report clicks. A press on the symbol, the label or
    // the margin reaches the row, and eventFilter() passes the focus on to its field.
    for (QObject* watched : {static_cast<QObject*>(email_), static_cast<QObject*>(login_),
                             static_cast<QObject*>(emailRow_), static_cast<QObject*>(loginRow_)})
        watched->installEventFilter(this);

    // Closing only lowers the flag; whether the form then leaves the screen is up to the container
    // behind the binding.
    connect(close_, &QPushButton::clicked, this, [this] { composing_.set(false); });
    connect(email_, &QLineEdit::textChanged, this, &InviteForm::sync);
    connect(login_, &QLineEdit::textChanged, this, &InviteForm::sync);
    connect(trusted_, &QCheckBox::toggled, this, &InviteForm::sync);
    connect(invite_, &QPushButton::clicked, this, &InviteForm::send);
    // Return in the e-mail field sends if the form is ready and otherwise moves on to the login.
    // In the login field it goes straight to send(), which does nothing until canSend() holds.
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        if (canSend())
            send();
        else
            login_->setFocus(Qt::OtherFocusReason);
    });
    connect(login_, &QLineEdit::returnPressed, this, &InviteForm::send);
    connect(settings_, &QPushButton::clicked, this, [] { openSettings(SettingsTab::settings); });
    sync();
}

void InviteForm::setCanCancel(bool canCancel) {
    if (canCancel == canCancel_) return;
    canCancel_ = canCancel;
    sync();
}

// Reads the fields and the sending flag afresh at each call, so the button's state and the guard
// in send() follow the same rule.
bool InviteForm::canSend() const { return ViewRules::canSend(ss(email_->text()), ss(login_->text()), sending_.get()); }

// Runs on each edit and toggle as well as on container redraws, so it writes neither the typed
// text nor the flags itself.
void InviteForm::sync() {
    const bool sending = sending_.get();
    const auto close = ViewRules::inviteCloseButton(dismissible_, canCancel_, sending);
    close_->setVisible(close.has_value());
    if (close) close_->setText(qs(*close));
    box_->setEnabled(!sending);
    trusted_->setEnabled(!sending);
    invite_->setText(qs(ViewRules::inviteButtonTitle(sending)));
    invite_->setEnabled(canSend());
    const auto hint = ViewRules::inviteHint(model_.config().inviteURL().has_value(), trusted_->isChecked());
    // One row serves all the hints, so each case sets the text, the tint and the symbol's
    // visibility. Leaving one out would keep the look of the hint before it, such as orange text
    // on a plain hint.
    switch (hint.kind) {
    case ViewRules::InviteHint::Kind::publicAddress:
        hint_->setRow({{"exclamationmark.triangle.fill", Tint::orange}, hint.text});
        setTint(hint_->textLabel(), Tint::orange);
        hint_->symbolLabel()->show();
        break;
    case ViewRules::InviteHint::Kind::trusted:
        hint_->setRow({{"exclamationmark.triangle.fill", Tint::orange}, hint.text});
        setTint(hint_->textLabel(), Tint::primary);
        hint_->symbolLabel()->show();
        break;
    case ViewRules::InviteHint::Kind::plain:
        hint_->setRow({{"", Tint::secondary}, hint.text});
        setTint(hint_->textLabel(), Tint::secondary);
        hint_->symbolLabel()->hide();
        break;
    }
    settings_->setVisible(hint.kind == ViewRules::InviteHint::Kind::publicAddress);
}

// Starts the invite and returns without waiting for it; the fields and flags are settled later in
// the coroutine. The check is repeated here because Return in the login field arrives even while
// the button is disabled.
void InviteForm::send() {
    if (!canSend()) return;
    // Composing has to be set before the wait: after a failure focusAfterInvite() returns the
    // focus only to a form that is still being composed.
    composing_.set(true);
    sending_.set(true);
    // As typed: the model checks and trims.
    auto run = [](ViewModel* model, QPointer<InviteForm> form, BoolBinding composing, BoolBinding sending,
                  std::string email, std::string login, bool trusted) -> QCoro::Task<void> {
        // Everything reaches the coroutine as a parameter, which is kept in its frame across the
        // wait. Captures would live in the lambda object, and that is gone once send() returns.
        const bool created = co_await model->invite(std::move(email), std::move(login), trusted);
        if (created) {
            // The form may have been deleted during the wait, which empties the QPointer. The
            // bindings are copies, so the flags are lowered all the same.
            if (form) {
                form->email_->clear();
                form->login_->clear();
                form->trusted_->setChecked(false);
            }
            // Lowering this flag can make the container drop the form, so the fields are cleared
            // before it and the pointer is tested again further down.
            composing.set(false);
        }
        // Lowered after success and failure alike, and before form->sync(): that call enables the
        // box again, and a field in a disabled box could not take the focus.
        sending.set(false);
        if (form) {
            form->sync();
            form->focusAfterInvite(created);
        }
    };
    detach(run(&model_, QPointer<InviteForm>(this), composing_, sending_, ss(email_->text()), ss(login_->text()),
               trusted_->isChecked()));
    // Shows the sending state at once, whether or not the flag's owner redraws the form by itself.
    sync();
}

void InviteForm::focusAfterInvite(bool created) {
    // Disabling the box while sending took the focus out of it. Only a form the owner still has open
    // takes it back: one closed meanwhile, or hidden after a success, leaves the focus alone.
    if (!isVisible() || !composing_.get()) return;
    const bool login = ViewRules::fieldAfterInvite(created, model_.notice()) == ViewRules::InviteField::login;
    (login ? login_ : email_)->setFocus(Qt::OtherFocusReason);
}

// A form shown without composing leaves the focus alone, since taking it would raise the flag
// through the FocusIn branch of eventFilter().
void InviteForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (composing_.get()) email_->setFocus(Qt::OtherFocusReason);
}

// Only observes: the events go on to the base class, so the fields still handle their own focus
// and mouse input.
bool InviteForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        focusChanged();
        // Entering a field counts as starting to compose. The test spares the container a call on
        // each later move between the two fields.
        if (event->type() == QEvent::FocusIn && !composing_.get()) composing_.set(true);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (watched == emailRow_) email_->setFocus(Qt::MouseFocusReason);
        if (watched == loginRow_) login_->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

void InviteForm::focusChanged() {
    // Both fields are asked directly instead of relying on the event, so one call sets both rows
    // right whichever field sent it.
    const bool emailFocused = email_->hasFocus();
    const bool loginFocused = login_->hasFocus();
    // The focus leaves while the box is disabled for sending: the colours are those of the enabled form.
    setSymbolTint(emailSymbol_, "envelope", emailFocused ? Tint::accent : Tint::primary);
    setTint(emailLabel_, emailFocused ? Tint::accent : Tint::primary);
    setSymbolTint(loginSymbol_, "at", loginFocused ? Tint::accent : Tint::primary);
    setTint(loginLabel_, loginFocused ? Tint::accent : Tint::primary);
}

// ---- RevokeButton

RevokeButton::RevokeButton(const std::string& label, const std::string& action, const std::string& email,
                           std::function<QCoro::Task<void>()> perform, QWidget* parent)
    : QWidget(parent), action_(action), email_(email), perform_(std::move(perform)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = borderlessButton(label, this);
    // Several rows show the same short label, so the spoken name is made from the action and the
    // address to tell them apart.
    button_->setAccessibleName(qs(ViewRules::revokeAccessibleName(action_, email_)));
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &RevokeButton::confirm);
}

// Updates the spoken name and the title of the next dialog. A dialog that is already open keeps
// the address it was opened with.
void RevokeButton::setEmail(const std::string& email) {
    email_ = email;
    button_->setAccessibleName(qs(ViewRules::revokeAccessibleName(action_, email_)));
}

void RevokeButton::confirm() {
    // One dialog at a time: further clicks are ignored until the open one has finished.
    if (dialog_) return;
    dialog_ = confirmationDialog(this, ViewRules::revokeDialogTitle(action_, email_), "");
    auto* act = dialog_->addButton(qs(action_), QMessageBox::DestructiveRole);
    auto* back = dialog_->addButton("Go back", QMessageBox::RejectRole);
    // Return and Escape both lead to "Go back", so the action runs only when its own button is
    // chosen.
    dialog_->setDefaultButton(back);
    dialog_->setEscapeButton(back);
    connect(act, &QPushButton::clicked, this, [perform = perform_] { detach(perform()); });
    // Cleared on finishing because the box deletes itself only afterwards, and confirming() has to
    // be false as soon as it closes.
    connect(dialog_, &QDialog::finished, this, [this] { dialog_ = nullptr; });
    // Returns at once, without an event loop of its own, so the model can go on redrawing behind
    // the dialog.
    dialog_->open();
}

// ---- IdentityView

IdentityView::IdentityView(const ViewRules::Identity& identity, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QFont medium = Symbols::bodyFont();
    medium.setWeight(QFont::Medium);
    title_ = label("", medium, Tint::primary, false, this);
    title_->setObjectName("identityTitle");
    detail_ = label("", Symbols::calloutFont(), Tint::secondary, false, this);
    detail_->setObjectName("identityDetail");
    for (QLabel* line : {title_, detail_}) {
        // Ignoring the width hint keeps a long address from pushing the row wider. The layout
        // gives the lines whatever room is left, and elide() cuts the text to fit it.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->setMinimumWidth(40);
        column->addWidget(line);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setIdentity(identity);
}

void IdentityView::setIdentity(const ViewRules::Identity& identity) {
    // The whole strings are kept because the labels hold shortened ones. Each cut starts from
    // these, so a wider row brings the missing letters back.
    identity_ = identity;
    setToolTip(qs(identity.title + "\n" + identity.detail));
    elide();
}

void IdentityView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

void IdentityView::elide() {
    // Matches the labels' minimum width: a view 25 wide still elides for 40, one 180 wide elides
    // for 180.
    const int room = std::max(40, width());
    title_->setText(title_->fontMetrics().elidedText(qs(identity_.title), Qt::ElideMiddle, room));
    detail_->setText(detail_->fontMetrics().elidedText(qs(identity_.detail), Qt::ElideMiddle, room));
}

// ---- MemberRow

MemberRow::MemberRow(ViewModel& model, const Member& member, QWidget* parent)
    : QWidget(parent), model_(model), member_(member) {
    setObjectName("memberRow");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(10);
    auto* circle = new CircleMark(this);
    // Held as a plain QWidget because CircleMark is local to this source; render() casts it back,
    // so nothing but a CircleMark may be stored here.
    markHolder_ = circle;
    auto* circleLayout = new QHBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    mark_ = new Symbols::SymbolLabel("person.fill", Tint::secondary, 18, circle);
    circleLayout->addWidget(mark_, 0, Qt::AlignCenter);
    layout->addWidget(circle);
    identity_ = new IdentityView(ViewRules::memberIdentity(member), this);
    layout->addWidget(identity_, 1);
    trust_ = new QCheckBox("Trusted", this);
    trust_->setObjectName("memberTrusted");
    trust_->setFont(Symbols::calloutFont());
    trust_->setToolTip(qs(ViewRules::trustExplanation));
    layout->addWidget(trust_);
    // The id is read from member_ when the action is confirmed, not when the row is built. The
    // address, by contrast, is a copy, and render() renews it through setEmail().
    revoke_ = new RevokeButton(
        "Revoke", "Revoke access", member.email, [this] { return model_.revokeMember(member_.id); }, this);
    layout->addWidget(revoke_);
    // The clicked signal comes only from the user, while setChecked() also emits toggled. With
    // toggled, the calls in render() and trustClicked() would start changes of their own.
    connect(trust_, &QCheckBox::clicked, this, &MemberRow::trustClicked);
    render();
}

void MemberRow::setMember(const Member& member) {
    // PeopleList hands over a member on each redraw; an equal one needs no new drawing.
    if (member == member_) return;
    member_ = member;
    render();
}

void MemberRow::render() {
    const bool trusted = member_.trusted;
    mark_->setSymbol(trusted ? "checkmark.seal.fill" : "person.fill", trusted ? Tint::orange : Tint::secondary);
    static_cast<CircleMark*>(markHolder_)
        ->setFill(trusted ? withAlpha(Symbols::color(Tint::orange, this), 0.14)
                          : withAlpha(Symbols::color(Tint::secondary, this), 0.10));
    identity_->setIdentity(ViewRules::memberIdentity(member_));
    trust_->setVisible(ViewRules::showsTrustToggle(member_));
    trust_->setAccessibleName(qs(ViewRules::trustAccessibleName(member_.githubLogin)));
    trust_->setChecked(trusted);
    revoke_->setEmail(member_.email);
}

void MemberRow::trustClicked() {
    // The box always shows the stored value; a change shows after the refresh that follows it.
    const bool wanted = trust_->isChecked();
    // Qt has flipped the box before this slot runs, so it is put back. For an untrusted member,
    // wanted is true, the box returns to unchecked, and the dialog opens.
    trust_->setChecked(member_.trusted);
    // Taking trust away happens without a question; granting it has to be confirmed.
    if (!wanted) {
        detach(model_.setTrusted(member_.id, false));
        return;
    }
    if (trustDialog_) return;
    trustDialog_ =
        confirmationDialog(this, ViewRules::trustDialogTitle(member_.githubLogin), ViewRules::trustExplanation);
    auto* trust = trustDialog_->addButton("Trust member", QMessageBox::AcceptRole);
    auto* cancel = trustDialog_->addButton(QMessageBox::Cancel);
    trustDialog_->setEscapeButton(cancel);
    // Fixed when the dialog opens, so the answer applies to the member named in its title.
    const std::string id = member_.id;
    connect(trust, &QPushButton::clicked, this, [this, id] { detach(model_.setTrusted(id, true)); });
    connect(trustDialog_, &QDialog::finished, this, [this] { trustDialog_ = nullptr; });
    trustDialog_->open();
}

// ---- PendingRow

PendingRow::PendingRow(ViewModel& model, const Invite& invite, QWidget* parent)
    : QWidget(parent), model_(model), invite_(invite) {
    setObjectName("pendingRow");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(10);
    auto* circle = new CircleMark(this);
    // The circle's colour does not depend on the invite, so it is set once here and setInvite()
    // leaves it alone.
    QColor quaternary = palette().color(QPalette::WindowText);
    quaternary.setAlphaF(0.08);
    circle->setFill(quaternary);
    auto* circleLayout = new QHBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->addWidget(new Symbols::SymbolLabel("envelope.badge", Tint::secondary, 18, circle), 0,
                            Qt::AlignCenter);
    layout->addWidget(circle);
    identity_ = new IdentityView(ViewRules::pendingIdentity(invite, model.now()), this);
    layout->addWidget(identity_, 1);
    revoke_ = new RevokeButton(
        "Cancel", "Cancel invitation", invite.email, [this] { return model_.revokeInvite(invite_.id); }, this);
    layout->addWidget(revoke_);
}

// Unlike MemberRow, this does not skip an equal invite: the identity text is made with the current
// time, so it can change while the invite stays the same.
void PendingRow::setInvite(const Invite& invite) {
    invite_ = invite;
    identity_->setIdentity(ViewRules::pendingIdentity(invite, model_.now()));
    revoke_->setEmail(invite.email);
}

// ---- PeopleList

PeopleList::PeopleList(ViewModel& model, QWidget* parent) : GroupBox(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 0, 12, 0);
    layout_->setSpacing(0);
}

// Takes everything out of the layout, puts rows and dividers back in the order given by
// peopleRows(), then retires the rows that were not placed. Leaving a layout neither deletes nor
// hides a widget, so a reused row keeps its open dialog. Ids are expected to be unique within each
// vector.
void PeopleList::setPeople(const std::vector<Member>& active, const std::vector<Invite>& pending) {
    // Dividers are rebuilt; rows are kept by id.
    for (QWidget* widget : order_) layout_->removeWidget(widget);
    for (QWidget* widget : order_)
        if (widget->objectName() == "divider") retire(widget);
    // These are plain pointers, and some now belong to retired dividers, so none may stay in the
    // list.
    order_.clear();

    // Collect the rows still in use; whatever is then found only in the old maps is left over.
    std::map<std::string, QPointer<MemberRow>> members;
    std::map<std::string, QPointer<PendingRow>> invites;
    const auto rows = ViewRules::peopleRows(active.size(), pending.size());
    for (const auto& row : rows) {
        if (row.divider) {
            QWidget* line = divider(42, this);
            order_.push_back(line);
            layout_->addWidget(line);
        }
        // The kind decides which vector row.index counts in: active for members, pending for
        // invites.
        QWidget* widget = nullptr;
        if (row.kind == ViewRules::PeopleRow::Kind::member) {
            const Member& member = active[row.index];
            auto found = members_.find(member.id);
            // An id can still be in the map after its widget was deleted, leaving an empty
            // QPointer; a new row is made in that case.
            MemberRow* memberRow = found != members_.end() && found->second ? found->second.data() : nullptr;
            if (memberRow)
                memberRow->setMember(member);
            else
                memberRow = new MemberRow(model_, member, this);
            members[member.id] = memberRow;
            widget = memberRow;
        } else {
            const Invite& invite = pending[row.index];
            auto found = invites_.find(invite.id);
            PendingRow* inviteRow = found != invites_.end() && found->second ? found->second.data() : nullptr;
            if (inviteRow)
                inviteRow->setInvite(invite);
            else
                inviteRow = new PendingRow(model_, invite, this);
            invites[invite.id] = inviteRow;
            widget = inviteRow;
        }
        order_.push_back(widget);
        layout_->addWidget(widget);
        // A child added to a parent that is already visible stays hidden until it is shown.
        widget->show();
    }
    // A row that went away takes its open dialog with it.
    for (auto& [id, row] : members_)
        if (row && !members.count(id)) retire(row);
    for (auto& [id, row] : invites_)
        if (row && !invites.count(id)) retire(row);
    // Replaced last, because the lookups and the search for leftovers both read the old maps.
    members_ = std::move(members);
    invites_ = std::move(invites);
}

// Walks order_ and not the map, which is sorted by id, so the result follows the screen from top
// to bottom.
std::vector<MemberRow*> PeopleList::memberRows() const {
    std::vector<MemberRow*> rows;
    for (QWidget* widget : order_)
        if (auto* row = qobject_cast<MemberRow*>(widget)) rows.push_back(row);
    return rows;
}

std::vector<PendingRow*> PeopleList::pendingRows() const {
    std::vector<PendingRow*> rows;
    for (QWidget* widget : order_)
        if (auto* row = qobject_cast<PendingRow*>(widget)) rows.push_back(row);
    return rows;
}

// A divider gets no entry of its own but marks the row after it: row, divider, row, row gives
// false, true, false.
std::vector<bool> PeopleList::dividers() const {
    std::vector<bool> result;
    bool pendingDivider = false;
    for (QWidget* widget : order_) {
        if (widget->objectName() == "divider") {
            pendingDivider = true;
            continue;
        }
        result.push_back(pendingDivider);
        pendingDivider = false;
    }
    return result;
}

}  // namespace zorv
