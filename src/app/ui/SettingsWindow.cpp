/*
 * Builds the settings window, a two-tab widget tied both ways to the shared router, and the people
 * pane on its first tab. Every model change runs PeoplePane::sync, which shows either a status row
 * or the invite form with the people list, depending on whether the phase counts as running. The
 * window drives the refresh loop from its show and hide events, so model updates it asks for reach
 * the pane through that same signal.
 */
#include "SettingsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ConfigPane.h"
#include "NoticeBar.h"
#include "RefreshLoop.h"

namespace zorv {

using namespace Widgets;
using ViewRules::Tint;

// Returns the scroll area and hands back through `column` the layout that callers fill. The holder
// stops growing at 640 and the side stretches share what is left: in a 1000-wide viewport with
// side margins of 20, 960 remains, so each side gets 160.
QScrollArea* centredScrollColumn(QWidget* parent, int spacing, QMargins margins, QVBoxLayout*& column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* background = new FaintBackground;
    auto* row = new QHBoxLayout(background);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    auto* holder = new QWidget(background);
    holder->setMaximumWidth(640);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(holder);
    // Takes the spare height, so short content stays at the top.
    outer->addStretch();
    row->addStretch(1);
    row->addLayout(outer, 1000);
    row->addStretch(1);
    // Comes last because QScrollArea wants the widget's layout in place first; it also takes
    // ownership of the parentless background.
    scroll->setWidget(background);
    return scroll;
}

NotRunning::NotRunning(const Startup::Phase& status, QWidget* parent)
    : MessageRowWidget(ViewRules::notRunning(status), Symbols::calloutFont(), 8, parent) {
    setObjectName("notRunning");
}

void NotRunning::setStatus(const Startup::Phase& status) { setRow(ViewRules::notRunning(status)); }

PeoplePane::PeoplePane(ViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("peoplePane");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // This call sets column_, so it must run before anything is added to the column. The notice
    // bar goes in the outer layout instead and stays in view while the column scrolls.
    outer->addWidget(centredScrollColumn(this, 20, QMargins(20, 20, 20, 20), column_), 1);
    notice_ = new NoticeBar(model_, this);
    outer->addWidget(notice_);

    notRunning_ = new NotRunning(model_.phase());
    column_->addWidget(notRunning_);

    people_ = new QWidget;
    people_->setObjectName("peopleSection");
    auto* section = new QVBoxLayout(people_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(label("People", Symbols::title3Font(), Tint::primary, false, people_));
    QFont countFont = tabularDigits(Symbols::title3Font());
    countFont.setBold(false);
    count_ = label("0", countFont, Tint::secondary, false, people_);
    count_->setObjectName("peopleCount");
    header->addWidget(count_);
    header->addStretch();
    section->addLayout(header);
    empty_ = label(ViewRules::noPeopleText, Symbols::calloutFont(), Tint::secondary, true, people_);
    empty_->setObjectName("noPeople");
    section->addWidget(empty_);
    list_ = new PeopleList(model_, people_);
    section->addWidget(list_);
    column_->addWidget(people_);

    connect(&model_, &ViewModel::changed, this, &PeoplePane::sync);
    sync();
}

// Safe to call repeatedly: the form is built on the first running pass and only synced on later
// ones. When the phase stops running the form is dropped, not hidden, and the null pointer makes
// the next running pass build a new one.
void PeoplePane::sync() {
    const Startup::Phase phase = model_.phase();
    const bool running = ViewRules::isRunning(phase);
    notRunning_->setVisible(!running);
    notRunning_->setStatus(phase);
    people_->setVisible(running);
    if (!running) {
        if (inviteForm_) {
            column_->removeWidget(inviteForm_);
            retire(inviteForm_);
            inviteForm_ = nullptr;
        }
        return;
    }
    if (!inviteForm_) {
        // The form's callbacks hold a guarded pointer, so once the pane is gone a read gives false
        // and a write does nothing.
        QPointer<PeoplePane> self(this);
        BoolBinding sending{[self] { return self && self->sending_; },
                            [self](bool value) {
                                if (!self || self->sending_ == value) return;
                                // Stored before sync, so the form reads the new value; the
                                // equality test above ends repeated writes.
                                self->sending_ = value;
                                self->sync();
                            }};
        inviteForm_ = new InviteForm(model_, false, false, BoolBinding::constant(true), sending);
        column_->insertWidget(0, inviteForm_);
        // Must follow insertWidget, which gives the form its parent; a parentless widget would
        // open as its own window.
        inviteForm_->show();
    } else {
        inviteForm_->sync();
    }
    const auto pending = ViewRules::pendingInvites(model_.invites(), model_.now());
    const auto active = ViewRules::activeMembers(model_.members());
    // Both groups count: 3 active members and 2 pending invites show 5.
    count_->setText(QString::number(active.size() + pending.size()));
    const bool none = active.empty() && pending.empty();
    empty_->setVisible(none);
    list_->setVisible(!none);
    list_->setPeople(active, pending);
}

SettingsWindow::SettingsWindow(ViewModel& model, std::chrono::milliseconds refreshPause, QWidget* parent)
    : QWidget(parent), model_(model), refresh_(new RefreshLoop(model, refreshPause, this)) {
    setObjectName("settingsWindow");
    setWindowTitle(qs(ViewRules::appName));
    setMinimumSize(520, 520);
    resize(680, 660);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    people_ = new PeoplePane(model_);
    config_ = new ConfigPane(model_);
    const QColor tabIcon = Symbols::color(Tint::primary, this);
    tabs_->addTab(people_, Symbols::icon("person.2", tabIcon), "People");
    tabs_->addTab(config_, Symbols::icon("gearshape", tabIcon), "Settings");
    layout->addWidget(tabs_);

    auto& router = SettingsRouter::shared();
    // Runs after the tabs are added and before currentChanged is connected. Adding the first tab
    // makes index 0 current, and with the handler already connected that would overwrite a
    // remembered Settings tab with People.
    tabs_->setCurrentIndex(router.tab() == SettingsTab::people ? 0 : 1);
    // Choosing a tab by hand writes the router, so it always names the tab on screen.
    connect(tabs_, &QTabWidget::currentChanged, this, [](int index) {
        SettingsRouter::shared().setTab(index == 0 ? SettingsTab::people : SettingsTab::settings);
    });
    // The two connections don't loop: setTab stores the tab before emitting, so the write that
    // comes back from currentChanged finds it equal and returns. The router outlives the window,
    // and `this` as context ends the connection with it.
    connect(&router, &SettingsRouter::tabChanged, this,
            [this](SettingsTab tab) { tabs_->setCurrentIndex(tab == SettingsTab::people ? 0 : 1); });
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh_->start();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh_->stop();
}

}  // namespace zorv
