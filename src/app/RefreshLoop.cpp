#include "RefreshLoop.h"

#include <QTimer>
#include <QCoro/QCoroTask>

#include "Detach.h"
#include "ViewModel.h"

namespace zorv {

// One started loop. A refresh under way holds it, so it outlives a RefreshLoop destroyed mid-refresh.
struct RefreshLoop::Run : std::enable_shared_from_this<RefreshLoop::Run> {
    ViewModel* model = nullptr;
    bool cancelled = false;
    QTimer pause;
};

namespace {

// One refresh, awaited, then the pause; the pause's end starts the next refresh. Between refreshes no
// coroutine waits on the timer, so a stop in the pause ends the loop at once, with or without an event
// loop to run, and leaves nothing suspended behind.
QCoro::Task<void> refreshThenPause(std::shared_ptr<RefreshLoop::Run> run) {
    co_await run->model->refresh();
    if (!run->cancelled) run->pause.start();
}

}  // namespace

RefreshLoop::RefreshLoop(ViewModel& model, std::chrono::milliseconds pause, QObject* parent)
    : QObject(parent), model_(model), pause_(pause) {}

RefreshLoop::~RefreshLoop() { stop(); }

void RefreshLoop::start() {
    if (run_) return;
    run_ = std::make_shared<Run>();
    run_->model = &model_;
    run_->pause.setSingleShot(true);
    run_->pause.setTimerType(Qt::PreciseTimer);
    run_->pause.setInterval(pause_);
    // The timer lives inside the run: while it can fire, the run is there.
    connect(&run_->pause, &QTimer::timeout, this,
            [run = run_.get()] { detach(refreshThenPause(run->shared_from_this())); });
    detach(refreshThenPause(run_));
}

void RefreshLoop::stop() {
    if (!run_) return;
    run_->cancelled = true;
    // A refresh under way keeps its run and ends without another; a pause simply goes with the run.
    run_->pause.stop();
    run_.reset();
}

bool RefreshLoop::isRunning() const { return run_ != nullptr; }

}  // namespace zorv
