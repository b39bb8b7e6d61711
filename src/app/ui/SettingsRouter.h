#pragma once

#include <QObject>

namespace zorv {

// The settings window's tabs, in their order.
enum class SettingsTab { people, settings };

// Which tab the one settings window shows. It outlives the window, so a reopened window comes back on
// the tab last selected.
class SettingsRouter : public QObject {
    Q_OBJECT
public:
    static SettingsRouter& shared();

    SettingsTab tab() const { return tab_; }
    // Stores and notifies only a tab other than the current one.
    void setTab(SettingsTab tab);

Q_SIGNALS:
    void tabChanged(zorv::SettingsTab tab);
    // Someone asked for the window: the shell opens it, or brings it forward, and activates the app.
    void openRequested();

private:
    SettingsTab tab_ = SettingsTab::people;
};

// Opens the settings window on a tab.
void openSettings(SettingsTab tab);

}  // namespace zorv
