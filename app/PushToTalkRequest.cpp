#include "PushToTalkRequest.h"

#include "PushToTalkBusService.h"
#include "identity/AppIdentity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <memory>

namespace parlo::app {

namespace {

// A copy that takes longer than this to take a key is stuck; the compositor's binding must not hang.
constexpr int kReplyTimeoutMs = 5000;

}  // namespace

PushToTalkRequest PushToTalkRequest::send(const std::string& method) {
    // The bus connection wants an application object; a command has none of its own.
    std::unique_ptr<QCoreApplication> application;
    static int argc = 1;
    static char program[] = "parlo";
    static char* argv[] = {program, nullptr};
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {Outcome::notRunning, {}, {}};
    const auto call = QDBusMessage::createMethodCall(
        QString::fromUtf8(AppIdentity::bundleIdentifier.data(), AppIdentity::bundleIdentifier.size()),
        QLatin1String(PushToTalkBusService::objectPath), QLatin1String(PushToTalkBusService::interfaceName),
        QString::fromStdString(method));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {Outcome::done, {}, reply.arguments().value(0).toString().toStdString()};
    // No owner of the name, or an owner without the object (a copy still starting or stopping).
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface"))
        return {Outcome::notRunning, {}, {}};
    return {Outcome::failed, reply.errorMessage().toStdString(), {}};
}

}  // namespace parlo::app
