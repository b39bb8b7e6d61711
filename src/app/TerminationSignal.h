#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace zorv {

// SIGTERM quits the application the way its Quit button does: the event loop ends, and main then ends
// the children still running. The handler only writes a byte to a socket the event loop watches.
class TerminationSignal : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    // Gives SIGTERM its default action back.
    ~TerminationSignal() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zorv
