#pragma once

// The app's widgets: the tray icon, the popover, the people views and the settings window.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ViewModel.h"
#include "ViewRules.h"

namespace zorv {

class PopoverView;
class SettingsWindow;

// The 1 px edge of the frameless panel, drawn over it in the window frame colour.
class PanelEdge : public QWidget {
public:
    explicit PanelEdge(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The frameless panel that holds the popover next to the tray icon, edged with 1 px in the window frame
// colour so that it stands off a desktop of any colour. It hides when another window takes the focus,
// as a menu does.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    explicit PopoverWindow(ViewModel& model, bool framed, QWidget* parent = nullptr);

    PopoverView* view() const { return view_; }
    // Puts the panel beside `anchor` (the icon, in screen coordinates), inside that screen.
    void placeAt(const QRect& anchor);
    // Whether the panel hid itself a moment ago: the click on the icon that took the focus away
    // should not open it again at once.
    bool justHidden() const;

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PopoverView* view_;
    PanelEdge* edge_ = nullptr;
    bool framed_;
    QRect anchor_;
    QElapsedTimer hiddenAt_;
};

// The tray icon whose symbol follows the start-up phase, the popover it opens and the one settings
// window. Where the desktop has no tray, the popover opens as an ordinary window at launch.
class AppShell : public QObject {
    Q_OBJECT
public:
    explicit AppShell(ViewModel& model, QObject* parent = nullptr);
    ~AppShell() override;

    // Shows the tray icon, or the popover window when there is no tray.
    void launch();

    QSystemTrayIcon* trayIcon() const { return tray_; }
    PopoverWindow* popover() const { return popover_; }
    SettingsWindow* settingsWindow() const { return settings_; }
    const std::string& traySymbol() const { return traySymbol_; }
    ViewRules::Tint trayTint() const { return trayTint_; }

    void togglePopover();
    void openSettingsWindow();

private:
    void syncIcon();

    ViewModel& model_;
    bool hasTray_;
    QSystemTrayIcon* tray_;
    PopoverWindow* popover_;
    SettingsWindow* settings_;
    bool settingsShown_ = false;
    std::string traySymbol_;
    ViewRules::Tint trayTint_ = ViewRules::Tint::blue;
};

}  // namespace zorv
