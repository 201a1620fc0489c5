#include "SessionBusApplications.h"

#include <QDBusMessage>

#include "ProcessInstance.h"
#include "identity/AppIdentity.h"

namespace parlo {

namespace {

// A local bus answers in milliseconds; one that takes longer must not hold up the start.
constexpr int kReplyTimeoutMs = 3000;

QVariant askBus(QDBusConnection& bus, const char* method, const QVariantList& arguments) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                               QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst();
}

}  // namespace

SessionBusApplications::SessionBusApplications() : SessionBusApplications(QDBusConnection::sessionBus()) {}

SessionBusApplications::SessionBusApplications(QDBusConnection bus) : bus_(std::move(bus)) {}

bool SessionBusApplications::claimBundleIdentifier() { return claim(std::string(AppIdentity::bundleIdentifier)); }

bool SessionBusApplications::claim(const std::string& busName) {
    if (!bus_.isConnected()) return false;
    // Neither queued behind nor replaceable by another copy: the newer copy stops the older one
    // before it claims.
    constexpr uint kDoNotQueue = 4, kPrimaryOwner = 1, kAlreadyOwner = 4;
    const QVariant reply = askBus(bus_, "RequestName", {QString::fromStdString(busName), kDoNotQueue});
    return reply.isValid() && (reply.toUInt() == kPrimaryOwner || reply.toUInt() == kAlreadyOwner);
}

std::vector<std::shared_ptr<RunningApplicationInstance>> SessionBusApplications::withBundleIdentifier(
    const std::string& bundleIdentifier) {
    if (!bus_.isConnected()) return {};
    // The pid is asked of the owner's unique name, so a name changing hands in between cannot
    // point at the wrong process.
    const QVariant owner = askBus(bus_, "GetNameOwner", {QString::fromStdString(bundleIdentifier)});
    if (!owner.isValid()) return {};
    const QVariant pid = askBus(bus_, "GetConnectionUnixProcessID", {owner.toString()});
    if (!pid.isValid() || pid.toUInt() == 0) return {};
    return {std::make_shared<ProcessInstance>(static_cast<std::int32_t>(pid.toUInt()))};
}

}  // namespace parlo
