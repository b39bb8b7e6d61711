/*
 * Keeps one app-wide settings tab; openSettings stores it before asking for the window, so a
 * window built in answer already reads the right tab.
 */
#include "SettingsRouter.h"

namespace zorv {

SettingsRouter& SettingsRouter::shared() {
    static SettingsRouter* router = new SettingsRouter;  // lives as long as the app
    return *router;
}

void SettingsRouter::setTab(SettingsTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    Q_EMIT tabChanged(tab);
}

void openSettings(SettingsTab tab) {
    auto& router = SettingsRouter::shared();
    router.setTab(tab);
    Q_EMIT router.openRequested();
}

}  // namespace zorv
