#pragma once

#include <chrono>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>

namespace zorv {

// The app's side of the desktop's notification server. A notification that arrives while ZORV is in
// front shows as a banner with its sound, as any other does: a freedesktop server presents every
// notification that way, so this is the one answer the presenter gives.
class NotificationPresenter : public QObject {
    Q_OBJECT

public:
    enum class Option {
        banner = 1,
        sound = 2,
    };
    static constexpr int presentationOptions = int(Option::banner) | int(Option::sound);

    explicit NotificationPresenter(QObject* parent = nullptr);

    // Set once at start, inside an app bundle only.
    void becomeDelegate() { delegate_ = true; }
    bool isDelegate() const { return delegate_; }

    // What a notification gets while the app is frontmost.
    int willPresent() const { return presentationOptions; }

    // How long a call to the notification server may take. One that gets no answer in time is an
    // ignored error like any other: a stuck server must not hold up an approval's answer.
    static constexpr std::chrono::milliseconds serverTimeout{2000};

    // A freedesktop server asks nobody for permission; asking it for its information is the nearest
    // thing, and tells a server that starts on demand to start. The answer and any error are ignored.
    static QCoro::Task<void> requestAuthorization();
    // The same question on the given bus.
    static QCoro::Task<void> requestAuthorizationOn(QDBusConnection bus);

private:
    bool delegate_ = false;
};

}  // namespace zorv
