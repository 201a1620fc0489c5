/*
 * Asks the session's screen saver over D-Bus whether it is active, and warns only once when the
 * bus is gone.
 */
#include "SessionScreenSaver.h"

#include "text/Diagnostics.h"

#include <QDBusMessage>

namespace parlo {

SessionScreenSaver::SessionScreenSaver() : SessionScreenSaver(QDBusConnection::sessionBus()) {}

SessionScreenSaver::SessionScreenSaver(QDBusConnection bus) : bus_(std::move(bus)) {}

std::optional<bool> SessionScreenSaver::activeIfKnown() {
    if (!bus_.isConnected()) {
        // toldBusGone_ limits the warning to the first call after the bus is lost; later calls
        // stay silent and return absent.
        if (!toldBusGone_)
            Diagnostics::warn("the session bus is gone: the screen saver cannot be asked whether the screen is "
                              "locked; a screen locker is still recognised by its hold on the keyboard.");
        toldBusGone_ = true;
        return std::nullopt;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                                               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    // Without auto-start, a session with no screen saver service gets an error reply instead of
    // having one launched.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 250);
    // An error, a timeout after 250 ms or a reply without exactly one argument all count as
    // unknown.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

}  // namespace parlo
