/*
 * Starts a dbus-daemon from a configuration written to a temporary folder and reads the address it
 * prints. The constructor blocks until that address arrives or the wait fails, so a test should
 * check ready() before it calls connect(). The destructor closes the named connections first and
 * then kills the daemon.
 */
#pragma once

#include <filesystem>
#include <string>

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include "TemporaryFolder.h"

// A session bus of the test's own: a dbus-daemon that starts nothing by activation, stopped by its
// process id when the test ends.
class PrivateBus {
public:
    PrivateBus() {
        const std::string config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
            folder_.path().string() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n";
        writeFile(folder_ / "bus.conf", config);
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays the direct child of this QProcess, so kill() reaches it;
        // --print-address sends the address to standard output, where the loop below reads it.
        daemon_.setArguments(
            {QStringLiteral("--config-file=") + QString::fromStdString((folder_ / "bus.conf").string()),
             QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start();
        // Output may arrive in pieces, so the loop goes on until a full line is there. A timeout
        // of ten seconds or an early exit ends it with the address still empty.
        while (daemon_.waitForReadyRead(10000)) {
            if (daemon_.canReadLine()) {
                address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
                break;
            }
        }
    }
    ~PrivateBus() {
        for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished(10000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ready() const { return !address_.isEmpty(); }

    // A new connection to this bus under a name of its own.
    QDBusConnection connect(const QString& name) {
        connections_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    // Declared before the daemon and so destroyed after it: the folder holds the daemon's socket
    // and configuration.
    TemporaryFolder folder_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};
