/*
 * Contacts the session's notification server once, without blocking the caller's thread while the
 * reply is pending.
 */
#include "NotificationPresenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QCoro/QCoroDBusPendingCall>

namespace zorv {

NotificationPresenter::NotificationPresenter(QObject* parent) : QObject(parent) {}

QCoro::Task<void> NotificationPresenter::requestAuthorization() {
    return requestAuthorizationOn(QDBusConnection::sessionBus());
}

QCoro::Task<void> NotificationPresenter::requestAuthorizationOn(QDBusConnection bus) {
    // With no session bus the task finishes at once.
    if (!bus.isConnected()) co_return;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    QDBusPendingCall pending = bus.asyncCall(ask, static_cast<int>(serverTimeout.count()));
    // An error reply or the timeout also ends this wait; the result is not looked at.
    co_await pending;
}

}  // namespace zorv
