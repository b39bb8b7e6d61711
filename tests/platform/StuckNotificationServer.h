#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server that takes every call and never answers, as a hung one does.
class StuckNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Owns the server's name and path on `bus`; false when it could not.
    bool serve(QDBusConnection bus) {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // The calls taken, by member name.
    QStringList calls;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int) {
        take();
        return 0;
    }
    QString GetServerInformation(QString&, QString&, QString&) {
        take();
        return {};
    }

private:
    void take() {
        calls << message().member();
        setDelayedReply(true);  // and the reply never comes
    }
};
