/*
 * Asks the login manager for the LockedHint property of the caller's session with one blocking
 * D-Bus Properties.Get call, and turns every failure or unexpected reply into an empty answer.
 */
#include "LogindLockedHint.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace parlo {

LogindLockedHint::LogindLockedHint() : LogindLockedHint(QDBusConnection::systemBus()) {}

LogindLockedHint::LogindLockedHint(QDBusConnection bus) : bus_(std::move(bus)) {}

std::optional<bool> LogindLockedHint::isLocked() {
    if (!bus_.isConnected()) return std::nullopt;
    // "auto" is the session of the caller, or the caller's user's display session.
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
    // Not auto-starting keeps the call from launching a login manager that is not running.
    call.setAutoStartService(false);
    // Waits at most 250 ms, so the calling thread is held no longer than that.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // A hint that is not a bool counts as unknown rather than false.
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

}  // namespace parlo
