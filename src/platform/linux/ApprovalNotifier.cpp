/*
 * Turns an approval event into a desktop notification sent over D-Bus. The approved coroutine
 * first checks that posting is possible, then builds the text with the static title and body
 * functions, sends one Notify call and waits for its reply.
 */
#include "ApprovalNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <QCoro/QCoroDBusPendingCall>

#include "ApprovalPolicy.h"
#include "NotificationPresenter.h"
#include "UnicodeText.h"

namespace zorv {

namespace {

// The explicit length keeps text after an embedded NUL; invalid UTF-8 becomes replacement
// characters.
QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

ApprovalNotifier::ApprovalNotifier(bool runsFromBundle, std::optional<QDBusConnection> bus)
    : runsFromBundle_(runsFromBundle), bus_(std::move(bus)) {}

std::string ApprovalNotifier::title(const ApprovalEvent& event) {
    const std::string pullRequest = event.ref.slug() + "#" + std::to_string(event.ref.number);
    if (event.bypassed.empty()) return "Approved " + event.requester + "'s PR " + pullRequest;
    return "Trusted approval for " + event.requester + ": PR " + pullRequest;
}

std::string ApprovalNotifier::body(const ApprovalEvent& event) {
    // Only the title is shortened, with no ellipsis. Title "Fix login", approver "bob", no bypass
    // and cheer "Nice!" give “Fix login”, approved as bob. Nice!
    std::string body = "\u201C" + UnicodeText::firstCharacters(event.title, maxTitleCharacters) +
                       "\u201D, approved as " + event.approver;
    if (!event.bypassed.empty()) body += " past " + Bypass::describe(event.bypassed);
    return body + ". " + event.cheer;
}

// Taking the event by value keeps it in the coroutine frame across the suspension.
QCoro::Task<void> ApprovalNotifier::approved(ApprovalEvent event) {
    if (!runsFromBundle_) co_return;
    QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Argument order and exact integer types form the D-Bus signature Notify expects; the final -1
    // leaves expiry to the server.
    const QVariantMap hints{{QStringLiteral("sound-name"), QString::fromLatin1(soundName)}};
    // The server numbers its notifications itself: 0 asks for a new one rather than replacing one.
    notify << QStringLiteral("ZORV") << quint32(0) << QString() << text(title(event)) << text(body(event))
           << QStringList() << hints << qint32(-1);
    // Limits the wait for the reply, not how long the notification stays visible.
    const int timeout = static_cast<int>(NotificationPresenter::serverTimeout.count());
    QDBusPendingCall pending = bus.asyncCall(notify, timeout);
    co_await pending;
}

}  // namespace zorv
