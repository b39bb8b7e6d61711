// Renders the popover and both settings tabs in their main states to PNG files, so a person can look
// at them: zorv_screenshots OUTPUT_FOLDER. With --shell it runs the tray icon over a sample model
// instead, for trying the panel by hand and for the tray test.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "AppShell.h"
#include "ConfigPane.h"
#include "PopoverView.h"
#include "SampleStates.h"
#include "SettingsRouter.h"
#include "SettingsWindow.h"

using namespace zorv;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool save(QWidget& widget, const QDir& folder, const std::string& name) {
    settle();
    const QString path = folder.filePath(QString::fromStdString(name) + ".png");
    if (!widget.grab().save(path)) {
        std::cerr << "could not write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// The panel as a dark desktop shows it, where its edge is all that divides the two.
bool saveOnDarkDesktop(QWidget& widget, const QDir& folder, const std::string& name) {
    settle();
    const QPixmap panel = widget.grab();
    QImage desktop(panel.size() + QSize(48, 48), QImage::Format_RGB32);
    desktop.fill(QColor("#1e1e1e"));
    QPainter painter(&desktop);
    painter.drawPixmap(24, 24, panel);
    painter.end();
    const QString path = folder.filePath(QString::fromStdString(name) + ".png");
    if (!desktop.save(path)) {
        std::cerr << "could not write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// Sends an invite from the form as the owner would, typing in both fields and pressing Return in one.
void sendInvite(InviteForm* form, const char* email, const char* login, QLineEdit* from) {
    form->window()->activateWindow();
    settle();
    form->emailField()->setText(email);
    form->loginField()->setText(login);
    from->setFocus();
    form->send();
    settle();
}

int shell() {
    fake::FakeViewModel model;
    samples::busy(model);
    AppShell app(model);
    app.launch();
    // The tray test reads these lines to know where things are.
    QObject::connect(app.popover(), &QWidget::windowTitleChanged, [] {});
    QTimer poll;
    bool shown = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool visible = app.popover()->isVisible();
        if (visible != shown) {
            shown = visible;
            const QRect icon = app.trayIcon()->geometry();
            const QRect panel = app.popover()->frameGeometry();
            std::printf("popover %s at %d,%d %dx%d; icon at %d,%d %dx%d\n", visible ? "shown" : "hidden", panel.x(),
                        panel.y(), panel.width(), panel.height(), icon.x(), icon.y(), icon.width(), icon.height());
            std::fflush(stdout);
        }
    });
    poll.start(50);
    std::printf("tray %s\n", QSystemTrayIcon::isSystemTrayAvailable() ? "available" : "missing");
    std::fflush(stdout);
    return QApplication::exec();
}

// The offscreen platform has no desktop and so no icon theme; the pictures show the panels as on a
// GNOME desktop, with Adwaita's symbolic icons where they stand in for a symbol.
void useDesktopIconTheme() {
    const QString theme = QStringLiteral("Adwaita");
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths << QDir(data).filePath(QStringLiteral("icons"));
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    if (QIcon::fromTheme(QStringLiteral("dialog-warning-symbolic")).name() != QStringLiteral("dialog-warning-symbolic"))
        std::cerr << "zorv_screenshots: the icon theme " << theme.toStdString()
                  << " has no symbolic icons here (is it installed, and libqt6svg6?); all symbols are drawn\n";
}

}  // namespace

int main(int argc, char** argv) {
    const bool runShell = argc > 1 && std::string(argv[1]) == "--shell";
    if (!runShell && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (runShell) return shell();
    if (argc < 2) {
        std::cerr << "usage: zorv_screenshots OUTPUT_FOLDER | --shell\n";
        return 2;
    }
    useDesktopIconTheme();
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::cerr << "could not make " << argv[1] << "\n";
        return 1;
    }
    bool ok = true;
    for (const auto& state : samples::popoverStates()) {
        fake::FakeViewModel model;
        state.apply(model);
        // The frameless panel the tray icon opens, with its edge.
        PopoverWindow panel(model, false);
        panel.show();
        if (state.name == "popover-invite-refused") {
            // The refused login: the form keeps the values, the focus in the GitHub field.
            InviteForm* form = panel.view()->inviteForm();
            sendInvite(form, "ada@example.com", "ada lovelace", form->emailField());
        }
        ok = save(panel, folder, state.name) && ok;
        if (state.name == "popover-running-people")
            ok = saveOnDarkDesktop(panel, folder, "popover-on-dark-desktop") && ok;
    }
    for (const auto& state : samples::settingsStates()) {
        fake::FakeViewModel model;
        state.apply(model);
        const bool form = state.name.rfind("settings-form", 0) == 0;
        SettingsRouter::shared().setTab(form ? SettingsTab::settings : SettingsTab::people);
        SettingsWindow window(model);
        window.show();
        if (state.name == "settings-people-invited") {
            // Right after a successful invite: the form empty, the focus in the e-mail field.
            InviteForm* form = window.peoplePane()->inviteForm();
            sendInvite(form, "lin@example.com", "lin-c", form->loginField());
        }
        ok = save(window, folder, state.name) && ok;
        if (state.name == "settings-form") {
            // A refused save: the problems under the form.
            window.configPane()->portField()->setText("80");
            window.configPane()->inviteHoursField()->setText("");
            window.configPane()->save();
            ok = save(window, folder, "settings-form-problems") && ok;
        }
    }
    return ok ? 0 : 1;
}
