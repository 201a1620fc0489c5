#include "x11/X11PasteboardOwnership.h"

#include "x11/TerminalEmulators.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlo {

namespace {

// The answer comes within a round trip or two once the main loop has served the request: a
// longer poll would add its own wait to every paste.
constexpr double pollSeconds = 0.001;

}  // namespace

struct X11PasteboardOwnership::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom property = 0;
    Atom utf8 = 0;
    Atom incr = 0;
    std::shared_ptr<MainQueue> mainQueue;

    ~Connection() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    // The text the owner put into the property, or absent when the owner refused. A transfer in
    // parts comes only from an owner that holds data too large to compare; it counts as the text.
    std::optional<std::string> take(const XSelectionEvent& event) const {
        if (event.property == None) return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> result;
        if (XGetWindowProperty(display, window, property, 0, 1L << 24, True, AnyPropertyType, &type, &format,
                               &count, &remaining, &data) == Success) {
            if (type == incr) result = std::string("\0incr", 5);
            else if (format == 8 && data) result = std::string(reinterpret_cast<char*>(data), count);
        }
        if (data) XFree(data);
        return result;
    }
};

struct X11PasteboardOwnership::Request {
    std::string text;
    std::vector<Atom> selections;
    std::size_t index = 0;
    bool asked = false;
    std::chrono::steady_clock::time_point deadline;
    Done done;
    // Set once the owner serves the text to a window that re-reads the type list.
    std::function<std::uint64_t()> typeListRequests;
    std::uint64_t typeListSeen = 0;
    std::chrono::steady_clock::time_point typeListChanged;
    bool typeListAsked = false;
};

X11PasteboardOwnership::X11PasteboardOwnership(std::shared_ptr<MainQueue> mainQueue, double deadlineSeconds,
                                               TypeListRequests typeListRequests, DataRequested dataRequested)
    : mainQueue_(std::move(mainQueue)),
      deadlineSeconds_(deadlineSeconds),
      typeListRequests_(std::move(typeListRequests)),
      dataRequested_(std::move(dataRequested)),
      connection_(std::make_shared<Connection>()) {
    Connection& c = *connection_;
    c.mainQueue = mainQueue_;
    c.display = XOpenDisplay(nullptr);
    if (!c.display) return;
    c.window = XCreateSimpleWindow(c.display, DefaultRootWindow(c.display), 0, 0, 1, 1, 0, 0, 0);
    c.property = XInternAtom(c.display, "PARLO_PASTE_CHECK", False);
    c.utf8 = XInternAtom(c.display, "UTF8_STRING", False);
    c.incr = XInternAtom(c.display, "INCR", False);
}

X11PasteboardOwnership::~X11PasteboardOwnership() = default;

void X11PasteboardOwnership::whenServing(const std::string& text, bool alsoSelection, Done done) {
    auto request = std::make_shared<Request>();
    request->text = text;
    request->done = std::move(done);
    request->deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(deadlineSeconds_));
    if (Display* display = connection_->display) {
        request->selections.push_back(XInternAtom(display, "CLIPBOARD", False));
        if (alsoSelection) request->selections.push_back(XA_PRIMARY);
        const auto focused = typeListRequests_ ? TerminalEmulators::focusedWindowClass(display) : std::nullopt;
        Window focus = None;
        int revert = 0;
        if (focused) XGetInputFocus(display, &focus, &revert);
        if (focused && focus != None && focus != PointerRoot &&
            (TerminalEmulators::rereadsClipboardTypes(focused->first) ||
             TerminalEmulators::rereadsClipboardTypes(focused->second))) {
            // Every resource of one X client shares the bits outside the server's id mask, so
            // the focus window names the client whose requests count.
            const std::uint32_t mask = xcb_get_setup(XGetXCBConnection(display))->resource_id_mask;
            const auto base = static_cast<std::uint32_t>(focus) & ~mask;
            request->typeListRequests = [requests = typeListRequests_, base, mask] { return requests(base, mask); };
            request->typeListSeen = request->typeListRequests();
            request->typeListChanged = std::chrono::steady_clock::now();
        }
    }
    mainQueue_->async([connection = connection_, request] { step(connection, request); });
}

void X11PasteboardOwnership::step(const std::shared_ptr<Connection>& connection,
                                  const std::shared_ptr<Request>& request) {
    Connection& c = *connection;
    if (!c.display) return request->done(false);
    if (request->index == request->selections.size()) return settle(connection, request);
    const Atom selection = request->selections[request->index];
    if (!request->asked) {
        XConvertSelection(c.display, selection, c.utf8, c.property, c.window, CurrentTime);
        XFlush(c.display);
        request->asked = true;
    }
    XEvent event;
    while (XCheckTypedWindowEvent(c.display, c.window, SelectionNotify, &event)) {
        if (event.xselection.selection != selection) continue;
        request->asked = false;  // a refusal or an older text is asked again on the next poll
        const std::optional<std::string> served = c.take(event.xselection);
        if (!served || (*served != request->text && *served != std::string("\0incr", 5))) continue;
        ++request->index;
        return c.mainQueue->async([connection, request] { step(connection, request); });
    }
    if (std::chrono::steady_clock::now() >= request->deadline) return request->done(false);
    c.mainQueue->asyncAfter(MainQueue::Duration(pollSeconds), [connection, request] { step(connection, request); });
}

void X11PasteboardOwnership::settle(const std::shared_ptr<Connection>& connection,
                                    const std::shared_ptr<Request>& request) {
    if (!request->typeListRequests) return request->done(true);
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t asked = request->typeListRequests();
    if (asked != request->typeListSeen) {
        request->typeListSeen = asked;
        request->typeListChanged = now;
        request->typeListAsked = true;
    }
    const auto quiet = std::chrono::duration<double>(now - request->typeListChanged).count();
    // Past the deadline the text is served all the same: the keystroke goes, as it would have
    // for any other window.
    if ((request->typeListAsked && quiet >= typeListQuietSeconds) || now >= request->deadline)
        return request->done(true);
    connection->mainQueue->asyncAfter(MainQueue::Duration(pollSeconds),
                                      [connection, request] { settle(connection, request); });
}

void X11PasteboardOwnership::whenFetched(double seconds, Fetched then) {
    if (!dataRequested_) return then(true);
    // Whichever comes first runs it: the request, or the bound for an application that never asks.
    auto pending = std::make_shared<Fetched>(std::move(then));
    auto run = [pending](bool fetched) {
        if (auto follow = std::exchange(*pending, {})) follow(fetched);
    };
    // The owner answers once the request's handler returns: what follows waits for that answer.
    dataRequested_([queue = mainQueue_, run] { queue->async([run] { run(true); }); });
    mainQueue_->asyncAfter(MainQueue::Duration(seconds), [run] { run(false); });
}

}  // namespace parlo
