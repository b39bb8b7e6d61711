#include "RefreshLoop.h"

#include <QTimer>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include "ViewModel.h"

namespace zorv {

// One started loop. The coroutine holds it, so it outlives a RefreshLoop destroyed mid-refresh.
struct RefreshLoop::Run {
    bool cancelled = false;
    QTimer pause;
};

namespace {

QCoro::Task<void> loop(ViewModel* model, std::shared_ptr<RefreshLoop::Run> run) {
    while (!run->cancelled) {
        co_await model->refresh();
        if (run->cancelled) break;
        run->pause.start();
        co_await qCoro(&run->pause, &QTimer::timeout);
    }
}

}  // namespace

RefreshLoop::RefreshLoop(ViewModel& model, std::chrono::milliseconds pause, QObject* parent)
    : QObject(parent), model_(model), pause_(pause) {}

RefreshLoop::~RefreshLoop() { stop(); }

void RefreshLoop::start() {
    if (run_) return;
    run_ = std::make_shared<Run>();
    run_->pause.setSingleShot(true);
    run_->pause.setTimerType(Qt::PreciseTimer);
    run_->pause.setInterval(pause_);
    QCoro::connect(loop(&model_, run_), this, [] {});
}

void RefreshLoop::stop() {
    if (!run_) return;
    run_->cancelled = true;
    // A pause cut short is no error: the loop wakes, sees the cancellation and ends.
    if (run_->pause.isActive()) run_->pause.start(0);
    run_.reset();
}

bool RefreshLoop::isRunning() const { return run_ != nullptr; }

}  // namespace zorv
