/*
 * Lays out the panel as a header, a scrolling middle and a bottom part, and keeps them in step
 * with the model. The build functions run once, in the constructor, and store the widgets that
 * later redraws fill, show or hide. The model's changed signal and the composing and sending flags
 * lead to sync(), which redraws section by section, repeats if a redraw caused another change, and
 * then lets fitHeight() size the panel. The invite form reaches the two flags through bindings,
 * and the refresh loop is started on show and stopped on hide.
 */
#include "PopoverView.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "RefreshLoop.h"
#include "SettingsRouter.h"

namespace zorv {

using namespace Widgets;
using ViewRules::Tint;

namespace {

// Asks for its green at each paint and so stores no colour.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Symbols::color(Tint::green, this));
        painter.drawEllipse(rect());
    }
};

// Brings the layouts inside `root` up to date, and no others: the cached answers of the nested ones
// predate the redraw. The requests go deepest first, so each layout settles before the one around it.
void refreshLayouts(QWidget* root) {
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    // Marks each size as out of date. This only posts layout requests, which the loop below then
    // delivers.
    for (QWidget* child : children) child->updateGeometry();
    // findChildren() lists a widget before its descendants, so going backwards reaches the inner
    // ones first. Naming the receiver and the event type leaves other posted events waiting in the
    // queue.
    for (auto child = children.crbegin(); child != children.crend(); ++child)
        QApplication::sendPostedEvents(*child, QEvent::LayoutRequest);
    QApplication::sendPostedEvents(root, QEvent::LayoutRequest);
    // Layouts remember their size answers. Dropping them once more makes the measuring that
    // follows work from the settled widgets.
    for (QLayout* nested : root->findChildren<QLayout*>()) nested->invalidate();
    if (root->layout()) root->layout()->invalidate();
}

// Wrapped text makes the height depend on the width, and a layout that supports this can be asked
// directly. Otherwise the size hint is used and the width plays no part.
int heightFor(QWidget* widget, int width) {
    if (QLayout* layout = widget->layout(); layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    return widget->sizeHint().height();
}

}  // namespace

// The refresh loop is only created here, as a child of the panel; showEvent() starts it.
PopoverView::PopoverView(ViewModel& model, std::chrono::milliseconds refreshPause, QWidget* parent)
    : QWidget(parent), model_(model), refresh_(new RefreshLoop(model, refreshPause, this)) {
    setObjectName("popover");
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Keeps the layout from imposing size limits of its own, as fitHeight() decides the height.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    header_ = buildHeader();
    column->addWidget(header_);
    topDivider_ = divider(0, this);
    column->addWidget(topDivider_);

    scroll_ = buildScroll();
    column->addWidget(scroll_);

    bottomDivider_ = divider(0, this);
    column->addWidget(bottomDivider_);
    bottom_ = buildBottom();
    column->addWidget(bottom_);

    // The button is made in buildPeople(), reached through buildScroll(), so it can be connected
    // only after that has run.
    connect(invite_, &QPushButton::clicked, this, [this] { setComposing(true); });
    connect(&model_, &ViewModel::changed, this, &PopoverView::sync);
    // Comes last because it touches widgets from all the build functions.
    sync();
}

PopoverView::~PopoverView() = default;

QScrollArea* PopoverView::buildScroll() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("popoverScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content follows the width of the viewport, so its text wraps instead of running out
    // sideways, where no scroll bar is offered.
    scroll->setWidgetResizable(true);
    // Created without a parent, as setWidget() below takes ownership. It has to exist before
    // buildWorkspace(), which uses it as a parent.
    content_ = new FaintBackground;
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(16, 16, 16, 16);
    contentColumn->setSpacing(16);
    messages_ = new QWidget(content_);
    messagesLayout_ = new QVBoxLayout(messages_);
    messagesLayout_->setContentsMargins(0, 0, 0, 0);
    messagesLayout_->setSpacing(16);  // each message an item of the scrolling column
    contentColumn->addWidget(messages_);

    contentColumn->addWidget(buildWorkspace());
    // Spare height collects at the end, which keeps the sections together at the top.
    contentColumn->addStretch();
    scroll->setWidget(content_);
    return scroll;
}

QWidget* PopoverView::buildWorkspace() {
    workspace_ = new QWidget(content_);
    workspace_->setObjectName("workspace");
    // Kept as a member because syncWorkspace() later inserts the invite form at its top and
    // removes it again.
    workspaceLayout_ = new QVBoxLayout(workspace_);
    workspaceLayout_->setContentsMargins(0, 0, 0, 0);
    workspaceLayout_->setSpacing(16);

    workspaceLayout_->addWidget(buildProgress());
    workspaceLayout_->addWidget(buildPeople());
    workspaceLayout_->addWidget(buildActivity());
    return workspace_;
}

QWidget* PopoverView::buildProgress() {
    progress_ = new QWidget(workspace_);
    progress_->setObjectName("inviteProgress");
    auto* progressLayout = new QHBoxLayout(progress_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    progressLayout->addWidget(new Spinner(14, progress_));
    progressLayout->addWidget(
        label("Creating invitation\u2026", Symbols::calloutFont(), Tint::secondary, false, progress_));
    progressLayout->addStretch();
    return progress_;
}

QWidget* PopoverView::buildPeople() {
    people_ = new QWidget(workspace_);
    people_->setObjectName("peopleSection");
    auto* peopleColumn = new QVBoxLayout(people_);
    peopleColumn->setContentsMargins(0, 0, 0, 0);
    peopleColumn->setSpacing(8);
    auto* peopleHeader = new QHBoxLayout;
    peopleHeader->setSpacing(8);
    peopleHeader->addWidget(label("People", Symbols::title3Font(), Tint::primary, false, people_));
    // Digits of equal width keep the header from shifting as the count changes.
    QFont countFont = tabularDigits(Symbols::title3Font());
    countFont.setBold(false);
    peopleCount_ = label("0", countFont, Tint::secondary, false, people_);
    peopleCount_->setObjectName("peopleCount");
    peopleHeader->addWidget(peopleCount_);
    peopleHeader->addStretch();
    invite_ = prominentButton("Invite", people_);
    invite_->setObjectName("peopleInvite");
    invite_->setAutoDefault(false);
    invite_->setDefault(false);
    setProminentSymbol(invite_, "plus");
    // A button's shortcut works only while the button is visible, so Ctrl+N does nothing when
    // syncWorkspace() has hidden it.
    invite_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    peopleHeader->addWidget(invite_);
    peopleColumn->addLayout(peopleHeader);
    peopleList_ = new PeopleList(model_, people_);
    peopleColumn->addWidget(peopleList_);
    return people_;
}

QWidget* PopoverView::buildActivity() {
    activity_ = new QWidget(workspace_);
    activity_->setObjectName("activitySection");
    auto* activityColumn = new QVBoxLayout(activity_);
    activityColumn->setContentsMargins(0, 0, 0, 0);
    activityColumn->setSpacing(10);
    activityColumn->addWidget(label("Recent activity", Symbols::title3Font(), Tint::primary, false, activity_));
    // The entries get a holder of their own, so syncActivity() can clear them without touching the
    // heading.
    auto* rows = new QWidget(activity_);
    activityRows_ = new QVBoxLayout(rows);
    activityRows_->setContentsMargins(0, 0, 0, 0);
    activityRows_->setSpacing(10);
    activityColumn->addWidget(rows);
    return activity_;
}

QWidget* PopoverView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(12, 14, 16, 14);
    column->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new QLabel(header);
    // The screen's pixel ratio goes along so the icon can be drawn for dense displays, while the
    // label stays 52 wide in logical pixels.
    icon->setPixmap(Symbols::appIcon(52, devicePixelRatioF()));
    icon->setFixedSize(52, 52);
    row->addWidget(icon);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = label(ViewRules::appName, Symbols::titleFont(), Tint::primary, false, header);
    title->setObjectName("popoverTitle");
    title->setToolTip(qs(ViewRules::subtitle));
    titles->addWidget(title);
    subtitle_ = label(ViewRules::subtitle, Symbols::calloutFont(), Tint::secondary, false, header);
    subtitle_->setObjectName("popoverSubtitle");
    titles->addWidget(subtitle_);
    approvesAs_ = label("", Symbols::calloutFont(), Tint::primary, true, header);
    approvesAs_->setObjectName("approvesAs");
    // Needed for the bold login. It also means that text set here is read as markup, so
    // syncHeader() has to escape the name.
    approvesAs_->setTextFormat(Qt::RichText);
    titles->addWidget(approvesAs_);
    titles->addStretch();
    row->addLayout(titles, 1);

    auto* status = new QWidget(header);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    // The spinner, symbol and dot share one place in the row; syncHeader() shows at most one of
    // them, according to the status kind.
    statusSpinner_ = new Spinner(12, status);
    statusSymbol_ = new Symbols::SymbolLabel("clock.fill", Tint::orange, 13, status);
    statusDot_ = new Dot(status);
    QFont medium = Symbols::calloutFont();
    medium.setWeight(QFont::Medium);
    statusText_ = label("", medium, Tint::primary, false, status);
    statusText_->setObjectName("statusText");
    statusRow->addWidget(statusSpinner_);
    statusRow->addWidget(statusSymbol_);
    statusRow->addWidget(statusDot_);
    statusRow->addWidget(statusText_);
    statusMark_ = status;
    row->addWidget(status, 0, Qt::AlignVCenter);
    column->addLayout(row);

    ports_ = new QWidget(header);
    ports_->setObjectName("portsRow");
    auto* portsRow = new QHBoxLayout(ports_);
    portsRow->setContentsMargins(4, 0, 0, 0);
    portsRow->setSpacing(5);
    const QFont digits = tabularDigits(Symbols::calloutFont());
    portsRow->addWidget(new Symbols::SymbolLabel("network", Tint::secondary, 13, ports_));
    apiPort_ = label("", digits, Tint::secondary, false, ports_);
    apiPort_->setObjectName("apiPort");
    portsRow->addWidget(apiPort_);
    portsRow->addStretch();
    adminSymbol_ = new Symbols::SymbolLabel("lock.fill", Tint::secondary, 13, ports_);
    portsRow->addWidget(adminSymbol_);
    adminPort_ = label("", digits, Tint::secondary, false, ports_);
    adminPort_->setObjectName("adminPort");
    portsRow->addWidget(adminPort_);
    column->addWidget(ports_);
    return header;
}

QWidget* PopoverView::buildBottom() {
    auto* bottom = new QWidget(this);
    auto* column = new QVBoxLayout(bottom);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);

    notice_ = new QWidget(bottom);
    notice_->setObjectName("popoverNotice");
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(8);
    noticeMessage_ = new MessageRowWidget({{"info.circle.fill", Tint::accent}, ""}, Symbols::calloutFont(), 8, notice_);
    noticeRow->addWidget(noticeMessage_, 1);
    dismiss_ = new QPushButton(notice_);
    dismiss_->setFlat(true);
    dismiss_->setStyleSheet("QPushButton { border: none; padding: 0px; }");
    // The button shows a symbol and no text, so a screen reader depends on this name.
    dismiss_->setAccessibleName("Dismiss");
    dismiss_->setToolTip("Dismiss");
    dismiss_->setCursor(Qt::PointingHandCursor);
    setSymbol(dismiss_, "xmark.circle.fill", Tint::secondary, 15);
    noticeRow->addWidget(dismiss_, 0, Qt::AlignTop);
    column->addWidget(notice_);

    update_ = new QWidget(bottom);
    update_->setObjectName("updateRow");
    auto* updateRow = new QHBoxLayout(update_);
    updateRow->setContentsMargins(0, 0, 0, 0);
    updateRow->setSpacing(8);
    // The parts of this row start without content of their own; syncBottom() decides which are
    // shown and what they say.
    updateSpinner_ = new Spinner(12, update_);
    updateSymbol_ = new Symbols::SymbolLabel("checkmark.circle", Tint::secondary, 14, update_);
    updateText_ = label("", Symbols::calloutFont(), Tint::secondary, true, update_);
    updateText_->setObjectName("updateText");
    updateButton_ = linkButton("", update_);
    updateButton_->setObjectName("updateButton");
    updateRow->addWidget(updateSpinner_);
    updateRow->addWidget(updateSymbol_);
    updateRow->addWidget(updateText_, 1);
    updateRow->addWidget(updateButton_);
    column->addWidget(update_);

    auto* footer = new QWidget(bottom);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(16);
    settings_ = borderlessButton("Settings\u2026", footer);
    settings_->setObjectName("footerSettings");
    setSymbol(settings_, "gearshape", Tint::primary);
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setToolTip("People, the public address, what gets approved, and the ports");
    log_ = borderlessButton("Log", footer);
    log_->setObjectName("footerLog");
    setSymbol(log_, "doc.text", Tint::primary);
    log_->setToolTip("Show requests.log in the file manager");
    quit_ = borderlessButton("Quit", footer);
    quit_->setObjectName("footerQuit");
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    footerRow->addWidget(settings_);
    footerRow->addStretch();
    footerRow->addWidget(log_);
    footerRow->addWidget(verticalDivider(14, footer));
    footerRow->addWidget(quit_);
    column->addWidget(footer);

    connect(dismiss_, &QPushButton::clicked, this, [this] { model_.setNotice(std::nullopt); });
    // One button has two uses. The state is read at the click, so an update that became available
    // since the last redraw is installed and not searched for again.
    connect(updateButton_, &QPushButton::clicked, this, [this] {
        if (std::holds_alternative<Updater::State::Available>(model_.update().value))
            model_.installUpdate();
        else
            model_.checkForUpdates();
    });
    connect(settings_, &QPushButton::clicked, this, [] { openSettings(SettingsTab::settings); });
    connect(log_, &QPushButton::clicked, this, [this] { model_.revealLog(); });
    connect(quit_, &QPushButton::clicked, this, [this] { model_.quit(); });
    return bottom;
}

// Redraws everything from the model and is never nested: a call made during a redraw only leaves a
// mark and returns. If showing the form sets composing in the first pass, the second pass sees the
// new value, and without further changes the loop ends there, with one fitHeight() for both.
void PopoverView::sync() {
    // A change made while redrawing (a field taking the focus sets `composing`) redraws once more.
    if (syncing_) {
        resync_ = true;
        return;
    }
    syncing_ = true;
    do {
        // Lowered before the pass, so that a change made in any of its steps is still seen at the
        // end.
        resync_ = false;
        syncHeader();
        syncMessages();
        syncWorkspace();
        syncBottom();
    } while (resync_);
    syncing_ = false;
    // Runs after syncing_ is lowered, so a sync() called by a listener of resized() is carried out
    // in full.
    fitHeight();
}

void PopoverView::syncHeader() {
    const Startup::Phase phase = model_.phase();
    const auto status = ViewRules::statusIndicator(phase);
    statusSpinner_->setVisible(status.kind == ViewRules::StatusIndicator::Kind::spinner);
    statusDot_->setVisible(status.kind == ViewRules::StatusIndicator::Kind::dot);
    statusSymbol_->setVisible(status.kind == ViewRules::StatusIndicator::Kind::clock ||
                              status.kind == ViewRules::StatusIndicator::Kind::exclamation);
    // One widget serves the clock and the exclamation mark. For the other kinds it is set as well
    // but stays hidden.
    statusSymbol_->setSymbol(
        status.kind == ViewRules::StatusIndicator::Kind::clock ? "clock.fill" : "exclamationmark.circle.fill",
        status.tint);
    statusText_->setText(qs(status.text));
    statusMark_->setAccessibleName(qs(status.text));

    const auto login = ViewRules::approvingLogin(phase, model_.ghAvailable(), model_.approver());
    // The subtitle and the approving line take turns: without a login to name, the subtitle is
    // shown.
    subtitle_->setVisible(!login);
    approvesAs_->setVisible(login.has_value());
    if (login) {
        // The label reads rich text, so a character such as < in the login has to be escaped or it
        // would be taken for markup.
        approvesAs_->setText("Approves as <b>@" + qs(*login).toHtmlEscaped() + "</b>");
        approvesAs_->setToolTip(qs(ViewRules::approvingTooltip(*login)));
    }

    const auto ports = ViewRules::portsRow(phase);
    // Without ports the row is hidden with its old texts, which are replaced before it is shown
    // again.
    ports_->setVisible(ports.has_value());
    if (ports) {
        apiPort_->setText(qs(ports->api));
        adminSymbol_->setSymbol(ports->adminMark.symbol, ports->adminMark.tint);
        adminPort_->setText(qs(ports->admin));
        adminPort_->setToolTip(qs(ports->adminTooltip));
    }
}

// The layout is the only record of these rows. Their order in it is what syncMessages() matches
// against, and an item without a widget is passed over.
std::vector<MessageRowWidget*> PopoverView::serviceMessageRows() const {
    std::vector<MessageRowWidget*> rows;
    for (int i = 0; i < messagesLayout_->count(); ++i)
        if (auto* row = dynamic_cast<MessageRowWidget*>(messagesLayout_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

void PopoverView::syncMessages() {
    const auto rows =
        ViewRules::serviceMessages(model_.phase(), model_.keychain(), model_.ghAvailable(), model_.approver());
    // Rows are matched by position, not by content. With three shown and one needed, the last two
    // are retired and the first is refilled; with one shown and three needed, the first is
    // refilled and two are added.
    auto current = serviceMessageRows();
    while (current.size() > rows.size()) {
        // Taken out of the layout first, so serviceMessageRows() no longer counts a row that is on
        // its way out.
        messagesLayout_->removeWidget(current.back());
        retire(current.back());
        current.pop_back();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < current.size()) {
            current[i]->setRow(rows[i]);
        } else {
            auto* row = new MessageRowWidget(rows[i], Symbols::calloutFont(), 8, messages_);
            row->setObjectName("serviceMessage");
            messagesLayout_->addWidget(row);
            row->show();
        }
    }
    // An empty holder that stayed visible would still take up spacing in the column.
    messages_->setVisible(!rows.empty());
}

void PopoverView::setComposing(bool value) {
    // Stopping at an equal value keeps the redraw loop finite: the form may set the flag again
    // while it is being drawn, and that must not ask for another pass.
    if (composing_ == value) return;
    composing_ = value;
    sync();
}

// The flag belongs to the panel and not to the form, so a form created while an invite is being
// sent starts out in the sending state.
void PopoverView::setSendingInvite(bool value) {
    if (sendingInvite_ == value) return;
    sendingInvite_ = value;
    sync();
}

void PopoverView::syncWorkspace() {
    const bool running = ViewRules::isRunning(model_.phase());
    workspace_->setVisible(running);
    if (!running) {
        // The form's typed values are view state of a form on screen; off screen it starts afresh.
        if (inviteForm_) {
            workspaceLayout_->removeWidget(inviteForm_);
            retire(inviteForm_);
            inviteForm_ = nullptr;
        }
        // The sections below keep their old content while hidden; the next redraw in a running
        // phase refills them.
        return;
    }
    const auto pending = ViewRules::pendingInvites(model_.invites(), model_.now());
    const auto active = ViewRules::activeMembers(model_.members());
    // Whether anyone is listed decides both if the people section shows and if the form is told it
    // can be cancelled.
    const bool present = !pending.empty() || !active.empty();

    const auto item = ViewRules::inviteItem(composing_, sendingInvite_, present);
    if (item == ViewRules::InviteItem::form) {
        if (!inviteForm_) {
            // The invite coroutine holds copies of these bindings and can outlive the panel.
            // Through the QPointer, a getter then answers false and a setter does nothing.
            QPointer<PopoverView> self(this);
            BoolBinding composing{[self] { return self && self->composing_; },
                                  [self](bool value) {
                                      if (self) self->setComposing(value);
                                  }};
            BoolBinding sending{[self] { return self && self->sendingInvite_; },
                                [self](bool value) {
                                    if (self) self->setSendingInvite(value);
                                }};
            inviteForm_ = new InviteForm(model_, present, true, composing, sending, workspace_);
            // Position 0 puts the form above the progress row and the people.
            workspaceLayout_->insertWidget(0, inviteForm_);
            // Showing the form can give its e-mail field the focus, which may call setComposing()
            // in the middle of this redraw; sync() is prepared for that.
            inviteForm_->show();
        } else {
            // Redraws the form only if the value changed, so sync() follows to bring in the
            // sending flag and the configuration.
            inviteForm_->setCanCancel(present);
            inviteForm_->sync();
        }
    } else if (inviteForm_) {
        // Removing the form does not stop a send in progress: its coroutine holds only a QPointer
        // to the form and still lowers the flags.
        workspaceLayout_->removeWidget(inviteForm_);
        retire(inviteForm_);
        inviteForm_ = nullptr;
    }
    progress_->setVisible(item == ViewRules::InviteItem::progress);

    people_->setVisible(present);
    // Counts both kinds together: three members and two pending invites show 5.
    peopleCount_->setText(QString::number(active.size() + pending.size()));
    invite_->setVisible(ViewRules::showsInviteButton(composing_, sendingInvite_));
    // Called with empty lists too, so rows left from before are retired even though the section is
    // hidden.
    peopleList_->setPeople(active, pending);

    syncActivity();
}

void PopoverView::syncActivity() {
    const auto entries = model_.activity();
    activity_->setVisible(!entries.empty());
    // The entries are rebuilt at each redraw, unlike the people rows, because they hold no dialog
    // or other state that would be lost.
    clear(activityRows_);
    const QLocale locale;
    for (const auto& entry : entries) {
        // Has no parent yet; adding it to activityRows_ below gives it one.
        auto* row = new QWidget;
        row->setObjectName("activityRow");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        const auto mark = ViewRules::activityIcon(entry.kind);
        auto* symbolColumn = new QWidget(row);
        symbolColumn->setFixedWidth(16);
        auto* symbolLayout = new QVBoxLayout(symbolColumn);
        symbolLayout->setContentsMargins(0, 1, 0, 0);
        symbolLayout->addWidget(new Symbols::SymbolLabel(mark.symbol, mark.tint, 14, symbolColumn), 0,
                                Qt::AlignHCenter);
        symbolLayout->addStretch();
        layout->addWidget(symbolColumn);
        auto* text = label(entry.text, Symbols::calloutFont(), Tint::primary, true, row);
        text->setObjectName("activityText");
        layout->addWidget(text, 1, Qt::AlignTop);
        // The count is taken as seconds since the epoch, and QDateTime turns it into local time.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(entry.date.time_since_epoch().count());
        // The short time style; the C locale's carries seconds, which a time of day here does not need.
        QString format = locale.timeFormat(QLocale::ShortFormat);
        // A format of "HH:mm:ss" becomes "HH:mm"; one without seconds stays as it is.
        format.remove(QStringLiteral(":ss"));
        auto* time = label(ss(locale.toString(when.time(), format)), tabularDigits(Symbols::calloutFont()),
                           Tint::secondary, false, row);
        time->setObjectName("activityTime");
        // The row shows only the time of day, so the date is found in the hover text.
        time->setToolTip(locale.toString(when, QLocale::LongFormat));
        layout->addWidget(time, 0, Qt::AlignTop);
        activityRows_->addWidget(row);
        row->show();
    }
}

QLabel* PopoverView::noticeText() const { return noticeMessage_->textLabel(); }

void PopoverView::syncBottom() {
    const auto notice = model_.notice();
    notice_->setVisible(notice.has_value());
    if (notice) noticeMessage_->setRow({{"info.circle.fill", Tint::accent}, *notice});

    const auto row =
        ViewRules::updateRow(model_.hasFeed(), model_.update(), model_.installedLabel(), model_.canInstall());
    update_->setVisible(row.has_value());
    // With no update row to show, its parts keep their last state inside the hidden row.
    if (!row) return;
    updateSpinner_->setVisible(row->spinner);
    updateSymbol_->setVisible(row->mark.has_value());
    if (row->mark) updateSymbol_->setSymbol(row->mark->symbol, row->mark->tint);
    updateText_->setText(qs(row->text));
    setTint(updateText_, row->textTint);
    // The height limit set next can cut a failure's text: a line spacing of 17 allows 17 * 2 + 2 =
    // 36 pixels. The other kinds lift the limit again, because the same label is reused.
    updateText_->setToolTip(qs(row->tooltip));
    // The failure's summary takes at most two lines.
    updateText_->setMaximumHeight(row->kind == ViewRules::UpdateRow::Kind::failed
                                      ? updateText_->fontMetrics().lineSpacing() * 2 + 2
                                      : QWIDGETSIZE_MAX);
    updateButton_->setVisible(row->button.has_value());
    if (row->button) updateButton_->setText(qs(*row->button));
    updateButton_->setEnabled(row->buttonEnabled);
}

// Gives the header and bottom the height they need and the scrolling middle what is left, up to
// panelMaxHeight. It has to follow each redraw, as the heights are fixed and would not adapt by
// themselves.
void PopoverView::fitHeight() {
    // Layout requests normally wait for the event loop; measuring before they are handled would
    // use the sizes from before the redraw.
    refreshLayouts(this);
    const int measured = heightFor(content_, panelWidth);
    // Keeps the full height of the content, before it is limited to the space available.
    contentHeight_ = measured;
    const int chrome = heightFor(header_, panelWidth) + heightFor(bottom_, panelWidth) + topDivider_->height() +
                       bottomDivider_->height();
    // If panelMaxHeight were 600 and the chrome 200, content of 250 would get all 250 and a panel
    // of 450, while content of 900 would get 400 and scroll in a panel of 600. Chrome taller than
    // the limit leaves 0, never a negative height.
    const int area = std::max(0, std::min(measured, panelMaxHeight - chrome));
    scroll_->setFixedHeight(area);
    const int total = chrome + area;
    // The signal is sent only for a real change, and after the new height is set, so a listener
    // can read it from the panel.
    if (height() != total) {
        setFixedHeight(total);
        Q_EMIT resized();
    }
}

void PopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Measures once more now that the panel is being shown, which may emit resized(), and only
    // then starts the refresh loop.
    fitHeight();
    refresh_->start();
}

// Ends the refreshing begun in showEvent(), so the loop is not left running for a hidden panel.
void PopoverView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh_->stop();
}

}  // namespace zorv
