/*
 * Reports start-up as text when there is no window. The constructor subscribes to the phase signal
 * and prints once, then each signal reads the phase afresh, turns it into a sentence and writes it
 * to the stream.
 */
#include "HeadlessShell.h"

#include <cstdlib>

namespace zorv {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to empty text counts as not set.
    return value && *value;
}

}  // namespace

bool HeadlessShell::isHeadless() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Checked first, so the offscreen platform is headless even when DISPLAY is set.
    if (platform && std::string(platform) == "offscreen") return true;
    return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
}

std::string HeadlessShell::line(const Startup::Phase& phase) {
    // std::visit needs an overload for each alternative, so a new phase doesn't compile until it
    // has a line here.
    struct Visitor {
        std::string operator()(const Startup::Phase::Starting& starting) const {
            return "ZORV: starting, waiting for " + std::string(waitingFor(starting.step));
        }
        std::string operator()(const Startup::Phase::Stalled& stalled) const {
            return "ZORV: stalled, still waiting for " + std::string(waitingFor(stalled.step));
        }
        std::string operator()(const Startup::Phase::Running& running) const {
            std::string text = "ZORV: running, API on port " + std::to_string(running.port);
            // Port 0 stands for no admin listener: ports 8787 and 0 give "API on port 8787, admin
            // API off".
            if (running.adminPort == 0) return text + ", admin API off";
            return text + ", admin API on port " + std::to_string(running.adminPort);
        }
        std::string operator()(const Startup::Phase::Failed& failed) const { return "ZORV: failed: " + failed.message; }
    };
    return std::visit(Visitor{}, phase.value);
}

HeadlessShell::HeadlessShell(AppModel& model, std::FILE* out, QObject* parent)
    : QObject(parent), model_(model), out_(out) {
    connect(model_.startup(), &Startup::phaseChanged, this, &HeadlessShell::print);
    // A phase reached before the connection sends no signal, so it is printed here.
    print();
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::print() {
    std::fprintf(out_, "%s\n", line(model_.startup()->phase()).c_str());
    // A pipe or file may be buffered; flushing makes the line visible at once.
    std::fflush(out_);
}

}  // namespace zorv
