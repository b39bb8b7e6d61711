#include <QApplication>
#include <QTimer>
#include <memory>

#include "AppModel.h"
#include "AppModelBinding.h"
#include "AppShell.h"
#include "HeadlessShell.h"
#include "ProcessRunner.h"
#include "TerminationSignal.h"

int main(int argc, char** argv) {
    const bool headless = zorv::HeadlessShell::isHeadless();
    // Without a display Qt's default platform cannot start; the offscreen one still has a clipboard.
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZORV"));
    QApplication::setQuitOnLastWindowClosed(false);

    zorv::TerminationSignal termination;
    zorv::AppModel model;
    std::unique_ptr<zorv::HeadlessShell> shell;
    std::unique_ptr<zorv::AppModelBinding> views;
    std::unique_ptr<zorv::AppShell> tray;
    if (headless) {
        shell = std::make_unique<zorv::HeadlessShell>(model);
    } else {
        views = std::make_unique<zorv::AppModelBinding>(model);
        tray = std::make_unique<zorv::AppShell>(*views);
        tray->launch();
    }

    // Once the event loop runs, so every step of the start can await.
    QTimer::singleShot(0, &model, [&model] { model.start(); });
    const int status = app.exec();
    // The children of runs still going (gh) would outlive the app, and their time-outs with it: they get
    // SIGTERM, and SIGKILL after the kill delay. xdg-open is none of them: the handler it started is left
    // running. A start-up still reading state.json does not hold the exit up: that read runs on a pool of
    // its own that nothing waits for.
    zorv::ProcessRunner::endRunning();
    return status;
}
