#include "QtSelectionRequests.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "text/PhaseTrace.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace parlo {

QtSelectionRequests::QtSelectionRequests() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const char name[] = "TARGETS";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!reply) return;
    targetsAtom_ = reply->atom;
    std::free(reply);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

QtSelectionRequests::~QtSelectionRequests() {
    if (targetsAtom_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool QtSelectionRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST) return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->target == targetsAtom_) {
        ++requestsByRequestor_[request->requestor];
    } else {
        // A waiter may ask to be told of the next request: it goes to the next list.
        for (auto& requested : std::exchange(dataWaiters_, {})) requested();
    }
    // Qt answers as soon as this returns: how long after the paste keystroke an application's
    // request got its answer is what the main thread's other work after the keystroke costs.
    PhaseTrace::mark(request->target == targetsAtom_ ? "clipboard type list asked" : "clipboard data asked");
    return false;
}

std::uint64_t QtSelectionRequests::typeListRequests(std::uint32_t clientBase, std::uint32_t clientMask) const {
    std::uint64_t count = 0;
    for (const auto& [requestor, requests] : requestsByRequestor_)
        if ((requestor & ~clientMask) == clientBase) count += requests;
    return count;
}

}  // namespace parlo
