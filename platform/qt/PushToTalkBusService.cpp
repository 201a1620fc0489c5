/*
 * Exports this object's scriptable slots on a D-Bus connection and forwards each incoming call to
 * the matching Actions callback; a missing callback makes the call do nothing or answer an empty
 * string.
 */
#include "PushToTalkBusService.h"

#include "linux/bus/PushToTalkBus.h"

namespace parlo {

PushToTalkBusService::PushToTalkBusService(Actions actions, QDBusConnection bus)
    : actions_(std::move(actions)), bus_(std::move(bus)) {
    // Registration is skipped without a connection; exported_ records the outcome so the
    // destructor unregisters only a path it actually holds.
    exported_ = bus_.isConnected() &&
                bus_.registerObject(QLatin1String(PushToTalkBus::objectPath), QLatin1String(PushToTalkBus::interfaceName),
                                    this, QDBusConnection::ExportScriptableSlots);
}

PushToTalkBusService::~PushToTalkBusService() {
    if (exported_) bus_.unregisterObject(QLatin1String(PushToTalkBus::objectPath));
}

void PushToTalkBusService::Press() {
    if (actions_.press) actions_.press();
}

void PushToTalkBusService::Release() {
    if (actions_.release) actions_.release();
}

QString PushToTalkBusService::HotkeyRoute() {
    return actions_.hotkeyRoute ? QString::fromStdString(actions_.hotkeyRoute()) : QString();
}

QString PushToTalkBusService::PasteRoute() {
    return actions_.pasteRoute ? QString::fromStdString(actions_.pasteRoute()) : QString();
}

void PushToTalkBusService::Toggle() {
    if (actions_.toggle) actions_.toggle();
}

}  // namespace parlo
