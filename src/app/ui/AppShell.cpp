/*
 * Puts the app on screen: a tray icon whose click toggles a popover panel, and a settings window
 * opened on request. Whether there is a system tray is asked once, at construction; without one
 * the popover is an ordinary framed window that launch shows. Model changes reach the icon through
 * syncIcon. The frameless panel hides when it loses activation, and the time of hiding is kept so
 * that the click that caused it does not open the panel again.
 */
#include "AppShell.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "PopoverView.h"
#include "SettingsRouter.h"
#include "SettingsWindow.h"
#include "Symbols.h"
#include "ViewRules.h"
#include "Widgets.h"

namespace zorv {

namespace {

// A click on the icon right after the panel lost the focus to it only closes the panel.
constexpr qint64 reopenGuardMs = 300;

}  // namespace

PanelEdge::PanelEdge(QWidget* parent) : QWidget(parent) {
    setObjectName("panelEdge");
    // The edge covers the whole panel, so it must let clicks through to the view beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelEdge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Widgets::windowFrameColor(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px outline reaches one pixel past the rectangle's size, so a 300 by 200 panel draws 299
    // by 199 to keep its right and bottom lines visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

PopoverWindow::PopoverWindow(ViewModel& model, bool framed, QWidget* parent)
    : QWidget(parent, framed ? Qt::Window : (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)),
      framed_(framed) {
    setObjectName("popoverWindow");
    setWindowTitle(Widgets::qs(ViewRules::appName));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new PopoverView(model, std::chrono::milliseconds(3000), this);
    layout->addWidget(view_);
    // Framed, the window manager draws the edge; frameless, it lies over the view's outermost pixels, so
    // that the panel keeps its width.
    if (!framed) {
        edge_ = new PanelEdge(this);
        edge_->raise();
    }
    // A panel above its icon has to move up when the view grows, so it is placed again from the
    // last anchor. A framed window stays where the user put it.
    connect(view_, &PopoverView::resized, this, [this] {
        adjustSize();
        if (!framed_ && !anchor_.isNull()) placeAt(anchor_);
    });
}

void PopoverWindow::placeAt(const QRect& anchor) {
    anchor_ = anchor;
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize size = sizeHint().expandedTo(this->size());
    int x = anchor.center().x() - size.width() / 2;
    // Below an icon in the upper half of the screen, above one in the lower half.
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + 4 : anchor.top() - 4 - size.height();
    // Keeps the panel on the screen: on a 1920 px wide area starting at 0, a 400 px panel centred
    // on x 1899 would start at 1699 and is pulled back to 1520. The inner max keeps the bounds in
    // order when the panel is larger than the area; its left and top edges then stay visible.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height() + 1));
    move(x, y);
}

bool PopoverWindow::justHidden() const { return hiddenAt_.isValid() && hiddenAt_.elapsed() < reopenGuardMs; }

void PopoverWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (framed_ || event->type() != QEvent::ActivationChange || isActiveWindow()) return;
    // A confirmation dialog of a row keeps the panel open.
    QWidget* active = QApplication::activeWindow();
    if (active && active != this && isAncestorOf(active)) return;
    // isAncestorOf does not look across window boundaries, so a dialog is recognised by its parent
    // widget inside the panel.
    if (active && active->parentWidget() && isAncestorOf(active->parentWidget())) return;
    if (isVisible()) hide();
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (edge_) edge_->setGeometry(rect());
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Restarted on every hide, including the one from togglePopover; until the first, justHidden
    // is false.
    hiddenAt_.start();
}

AppShell::AppShell(ViewModel& model, QObject* parent)
    : QObject(parent), model_(model), hasTray_(QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(Widgets::qs(ViewRules::appName));
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(QIcon(Symbols::appIcon(64)));
    popover_ = new PopoverWindow(model_, !hasTray_);
    settings_ = new SettingsWindow(model_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePopover();
    });
    connect(&SettingsRouter::shared(), &SettingsRouter::openRequested, this, &AppShell::openSettingsWindow);
    connect(&model_, &ViewModel::changed, this, &AppShell::syncIcon);
    // The signal reports later changes only, so the first icon is set here.
    syncIcon();
}

// The tray icon is a child and goes with this object; the two windows were given no parent and are
// deleted here.
AppShell::~AppShell() {
    delete popover_;
    delete settings_;
}

void AppShell::launch() {
    if (hasTray_) {
        tray_->show();
    } else {
        popover_->show();
        popover_->raise();
        popover_->activateWindow();
    }
}

void AppShell::syncIcon() {
    const Startup::Phase phase = model_.phase();
    const std::string symbol = ViewRules::trayIconSymbol(phase);
    const ViewRules::Tint tint = ViewRules::trayIconTint(phase);
    // Stalled and failed share the triangle and differ in colour alone.
    if (symbol == traySymbol_ && tint == trayTint_) return;
    // The model's signal fires for any field, so the last symbol and tint are remembered to redraw
    // the icon only when one differs.
    traySymbol_ = symbol;
    trayTint_ = tint;
    const QIcon icon = Symbols::icon(symbol, Symbols::color(tint));
    tray_->setIcon(icon);
}

void AppShell::togglePopover() {
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // The click has already taken the focus away and hidden the panel by now, so isVisible alone
    // would open it again.
    if (popover_->justHidden()) return;
    QRect anchor = tray_->geometry();
    // Where the tray reports no geometry for the icon, the pointer's position stands in as a 1 by
    // 1 anchor.
    if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    // The size must be current before placeAt, which centres and clamps by it.
    popover_->adjustSize();
    popover_->placeAt(anchor);
    popover_->show();
    popover_->raise();
    popover_->activateWindow();
}

void AppShell::openSettingsWindow() {
    if (!settingsShown_) {
        // Centred on the screen the first time; afterwards where the owner left it.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            settings_->move(area.center() - QPoint(settings_->width() / 2, settings_->height() / 2));
        }
        settingsShown_ = true;
    }
    // show alone would leave a minimised window minimised.
    if (settings_->isMinimized()) settings_->showNormal();
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

}  // namespace zorv
