#pragma once

#include <cstdio>
#include <string>

#include <QObject>

#include "AppModel.h"
#include "Startup.h"

namespace zorv {

// The app without a display: no window; each change of the start-up phase goes to standard error as
// one line. (SIGTERM quits it, as it quits the tray app: see TerminationSignal.)
class HeadlessShell : public QObject {
    Q_OBJECT

public:
    // No DISPLAY and no WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen.
    static bool isHeadless();

    // "ZORV: starting, waiting for …", "ZORV: running, API on port 8787, admin API on port 8788",
    // "ZORV: failed: <the sentence>".
    static std::string line(const Startup::Phase& phase);

    // Prints the model's phase now and at every change.
    explicit HeadlessShell(AppModel& model, std::FILE* out = stderr, QObject* parent = nullptr);
    ~HeadlessShell() override;

private:
    void print();

    AppModel& model_;
    std::FILE* out_;
};

}  // namespace zorv
