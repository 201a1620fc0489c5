#include "linux/bus/PushToTalkCall.h"

#include "identity/AppIdentity.h"

#include <dbus/dbus.h>

#include <memory>
#include <string_view>

namespace parlo {

namespace {

// A copy that takes longer than this to take a key is stuck; the compositor's binding must not hang.
constexpr int kReplyTimeoutMs = 5000;

// No owner of the name, or an owner without the object (a copy still starting or stopping).
bool meansNotRunning(std::string_view errorName) {
    for (std::string_view name : {DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_UNKNOWN_OBJECT,
                                  DBUS_ERROR_UNKNOWN_METHOD, DBUS_ERROR_UNKNOWN_INTERFACE})
        if (errorName == name) return true;
    return false;
}

struct BusError {
    DBusError value;
    BusError() { dbus_error_init(&value); }
    ~BusError() { dbus_error_free(&value); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
};

struct CloseConnection {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

struct UnrefMessage {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};

}  // namespace

PushToTalkCall PushToTalkCall::send(const char* method) {
    BusError error;
    // A private connection, so it is closed here rather than left to the process's end.
    std::unique_ptr<DBusConnection, CloseConnection> bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error.value));
    if (!bus) return {Outcome::notRunning, {}, {}};
    // The library would end the process if the bus went away during the call.
    dbus_connection_set_exit_on_disconnect(bus.get(), false);

    const std::string service(AppIdentity::bundleIdentifier);
    std::unique_ptr<DBusMessage, UnrefMessage> call(
        dbus_message_new_method_call(service.c_str(), PushToTalkBus::objectPath, PushToTalkBus::interfaceName, method));
    if (!call) return {Outcome::failed, "out of memory", {}};
    std::unique_ptr<DBusMessage, UnrefMessage> reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), kReplyTimeoutMs, &error.value));
    if (reply) {
        const char* text = nullptr;
        DBusMessageIter arguments;
        if (dbus_message_iter_init(reply.get(), &arguments) && dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&arguments, &text);
        return {Outcome::done, {}, text ? text : ""};
    }
    if (meansNotRunning(error.value.name ? error.value.name : "")) return {Outcome::notRunning, {}, {}};
    return {Outcome::failed, error.value.message ? error.value.message : "", {}};
}

}  // namespace parlo
