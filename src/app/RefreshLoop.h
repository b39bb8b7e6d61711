#pragma once

#include <chrono>
#include <memory>

#include <QObject>

namespace zorv {

class ViewModel;

// Refreshes the model while a view is on screen: a refresh, awaited, then a pause, again and again, so
// each refresh starts one pause after the previous one finished. Stopping ends the pause at once; a
// refresh under way runs to its end and the loop then ends without another.
class RefreshLoop : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPause{3000};

    explicit RefreshLoop(ViewModel& model, std::chrono::milliseconds pause = defaultPause, QObject* parent = nullptr);
    ~RefreshLoop() override;

    void start();
    void stop();
    bool isRunning() const;

    struct Run;

private:
    ViewModel& model_;
    std::chrono::milliseconds pause_;
    std::shared_ptr<Run> run_;
};

}  // namespace zorv
