#include "linux/desktop/LinuxSessionLock.h"

#include "linux/desktop/X11KeyEventMonitor.h"

#include <gio/gio.h>

namespace parlo {

LinuxSessionLock::LinuxSessionLock(std::shared_ptr<X11KeyEventMonitor> monitor)
    : monitor_(std::move(monitor)), bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}

LinuxSessionLock::~LinuxSessionLock() {
    if (bus_) g_object_unref(bus_);
}

bool LinuxSessionLock::screenSaverActive() {
    if (!bus_) return false;
    // No service (or one that does not answer in time) means no screen saver to lock anything.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "GetActive", nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 250, nullptr, nullptr);
    if (!reply) return false;
    gboolean active = FALSE;
    g_variant_get(reply, "(b)", &active);
    g_variant_unref(reply);
    return active;
}

bool LinuxSessionLock::isLocked() {
    return screenSaverActive() || (monitor_ && monitor_->keyboardGrabbedElsewhere());
}

}  // namespace parlo
