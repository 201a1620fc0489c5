/*
 * Keeps a private X connection on a worker thread that answers other clients' requests for the
 * CLIPBOARD we own and reads the CLIPBOARD another client owns. Public calls hand a closure to
 * that thread through invoke, which queues it, wakes the thread's poll through a pipe and blocks
 * until it has run. Between tasks, run drains X events into Connection::handle. Connection holds
 * our contents, the INCR transfers still going out, and a change counter moved by XFixes owner
 * notices and by our own writes. A failed read records the counter value, and while the counter
 * still matches it, writes and clears refuse.
 */
#include "X11SelectionPasteboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace parlo {

namespace {

using Clock = std::chrono::steady_clock;

// The types dictated text is offered under, as X and Wayland applications ask for text.
const std::vector<std::string>& textTypes() {
    // Each type carries the same bytes, so a requestor finds the text under whichever of these
    // names it asks for.
    static const std::vector<std::string> types{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT",
                                                "STRING"};
    return types;
}

// Targets that describe the selection rather than hold its data.
bool isMetaTarget(const std::string& name) {
    // These names are dropped from a foreign owner's type list, because converting them yields no
    // clipboard data.
    static const std::vector<std::string> meta{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                               "INSERT_SELECTION", "INSERT_PROPERTY"};
    return std::find(meta.begin(), meta.end(), name) != meta.end();
}

// Xlib's own handlers end the process. A requestor that went away mid-transfer is no reason to, nor
// is an X server (XWayland) that stops: the clipboard then stops working, the application does not.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct X11SelectionPasteboard::Connection {
    Display* display = nullptr;
    std::atomic<bool> lost{false};  // the X server went away
    Window window = 0;
    Atom clipboard = 0, targets = 0, timestamp = 0, incr = 0, property = 0, multiple = 0, atomPair = 0;
    // The XFixes event base: its selection notices arrive with type fixesEvent +
    // XFixesSelectionNotify.
    int fixesEvent = 0;
    // The server time we took ownership at, which is the answer to TIMESTAMP; it is CurrentTime if
    // serverTime timed out.
    Time ownedSince = CurrentTime;
    bool releasing = false;  // our own release is not a change by another client
    std::shared_ptr<const Contents> contents;  // ours while we own the selection
    // Large types go out in parts, one per property the requestor deletes.
    struct Outgoing {
        Window requestor;
        Atom property;
        Atom type;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset;
    };
    // One entry for each INCR transfer in progress, matched by requestor window and property, so
    // several can run at once.
    std::vector<Outgoing> outgoing;
    // The largest property written in one request, set by the constructor; larger types go out as
    // INCR.
    std::size_t chunk = 0;

    // The atom is interned without only-if-exists, so an unknown type name creates its atom on the
    // server.
    Atom atom(const std::string& name) const { return XInternAtom(display, name.c_str(), False); }
    std::string name(Atom atom) const {
        char* text = XGetAtomName(display, atom);
        std::string result = text ? text : "";
        if (text) XFree(text);
        return result;
    }

    // Waits for the next event up to `deadline`; false at the deadline.
    bool next(XEvent& event, Clock::time_point deadline) const {
        // XPending comes first so that events Xlib has already buffered return without waiting on
        // the socket; a wake-up without a whole event loops back and recomputes the time left.
        while (!XPending(display)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left));
        }
        XNextEvent(display, &event);
        return true;
    }

    // A server time for taking the selection: the time of a change to our own window.
    Time serverTime() {
        // An empty append changes nothing, but the server still sends a PropertyNotify stamped
        // with its current time, which ICCCM wants in place of CurrentTime when taking ownership.
        XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
        while (next(event, deadline)) {
            if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == property)
                return event.xproperty.time;
            // Events that arrive meanwhile are still served, so a requestor waiting on us is not
            // held until the timeout.
            handle(event);
        }
        return CurrentTime;
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // A requestor that names no property (the obsolete form) gets the data in a property named
        // after the target.
        const Atom destination = request.property == None ? request.target : request.property;
        // The reply's property stays None, which is a refusal, unless we hold contents and the
        // request is for CLIPBOARD.
        if (contents && request.selection == clipboard) {
            if (request.target == targets) {
                // TARGETS lists itself, then TIMESTAMP, then each held type in order, as format-32
                // longs as Xlib expects.
                std::vector<Atom> atoms{targets, timestamp};
                for (const auto& [type, bytes] : *contents) atoms.push_back(atom(type));
                XChangeProperty(display, request.requestor, destination, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
                reply.property = destination;
            } else if (request.target == timestamp) {
                // Xlib takes format-32 items as longs, so the Time is widened before it is
                // written.
                long time = static_cast<long>(ownedSince);
                XChangeProperty(display, request.requestor, destination, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&time), 1);
                reply.property = destination;
            } else {
                const std::string wanted = name(request.target);
                for (const auto& [type, bytes] : *contents) {
                    if (type != wanted) continue;
                    // With a chunk of 131070 bytes, a 100 KB text is written in one property and a
                    // 1 MB one goes INCR.
                    if (bytes.size() <= chunk) {
                        XChangeProperty(display, request.requestor, destination, request.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
                    } else {
                        // Too large for one request: the requestor takes it in parts.
                        XSelectInput(display, request.requestor, PropertyChangeMask);
                        long size = static_cast<long>(bytes.size());
                        XChangeProperty(display, request.requestor, destination, incr, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(&size), 1);
                        // The bytes are copied, so the transfer goes on even if contents are
                        // replaced or dropped meanwhile.
                        outgoing.push_back({request.requestor, destination, request.target,
                                            std::make_shared<const std::string>(bytes), 0});
                    }
                    reply.property = destination;
                    break;
                }
            }
        }
        // With an empty event mask, the event goes to the client that created the requestor
        // window.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    void sendPart(const XPropertyEvent& deleted) {
        for (auto it = outgoing.begin(); it != outgoing.end(); ++it) {
            if (it->requestor != deleted.window || it->property != deleted.atom) continue;
            // For example, 300000 bytes with a chunk of 131070 go out as 131070, 131070, 37860 and
            // then 0, after which the entry is erased.
            const std::size_t size = std::min(chunk, it->bytes->size() - it->offset);
            XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->bytes->data() + it->offset),
                            static_cast<int>(size));
            it->offset += size;
            // The last part is empty: it tells the requestor the transfer is complete.
            if (size == 0) outgoing.erase(it);
            XFlush(display);
            return;
        }
    }

    std::function<void()> changed;  // another client took or cleared the selection

    void handle(XEvent& event) {
        if (event.type == SelectionRequest) return answer(event.xselectionrequest);
        // Losing ownership drops our copy, so later requests are refused and pasteboardItems reads
        // the new owner.
        if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) {
            contents.reset();
            return;
        }
        // Deletions on any window reach sendPart, which ignores those that match no outgoing
        // transfer, such as our own reads.
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) return sendPart(event.xproperty);
        if (event.type == fixesEvent + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
            if (notify.owner == window) return;  // counted when we took it
            // This is our own release from clearContents: the flag is set there, cleared here, and
            // the change is already counted.
            if (notify.owner == None && releasing) {
                releasing = false;
                return;
            }
            // Any other owner change, including an owner window or client going away, drops our
            // copy and moves the change count.
            if (notify.owner != window) contents.reset();
            if (changed) changed();
        }
    }

    // The selection's `target` as the owner converts it; absent when refused, late or too large.
    std::optional<std::string> convert(Atom target, std::size_t budget, Atom* type = nullptr) {
        // Deleting first stops a leftover value from an earlier read being taken for this answer.
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, target, property, window, CurrentTime);
        XFlush(display);
        auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
        XEvent event;
        bool incremental = false;
        std::string bytes;
        while (next(event, deadline)) {
            if (!incremental && event.type == SelectionNotify && event.xselection.requestor == window) {
                if (event.xselection.property == None) return std::nullopt;
                Atom actual = None;
                auto part = read(&actual);
                if (!part) return std::nullopt;
                // Reading deleted the INCR property, which tells the owner to start sending parts.
                if (actual == incr) {
                    incremental = true;  // the parts follow, each announced by a new value
                    // Each part gets a fresh readTimeoutMs, so a slow but steady transfer goes on
                    // while a stalled one ends.
                    deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
                    continue;
                }
                if (type) *type = actual;
                if (part->size() > budget) return std::nullopt;
                return part;
            }
            if (incremental && event.type == PropertyNotify && event.xproperty.window == window &&
                event.xproperty.atom == property && event.xproperty.state == PropertyNewValue) {
                Atom actual = None;
                auto part = read(&actual);
                if (!part) return std::nullopt;
                if (part->empty()) {
                    if (type) *type = actual;
                    return bytes;
                }
                // The budget covers the whole transfer: with 2 MiB left, parts of 1.5 MiB and 1
                // MiB fail at the second.
                if (bytes.size() + part->size() > budget) return std::nullopt;
                bytes += *part;
                deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
                continue;
            }
            // Other events are still handled, so requests for our own selection and change notices
            // are not lost during a read.
            handle(event);
        }
        return std::nullopt;
    }

    // Reads and deletes our property, which announces the next part.
    std::optional<std::string> read(Atom* type) {
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Deleting on read removes the property, which in an INCR transfer asks the owner for the
        // next part; the length, in 4-byte units, covers any property.
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, type, &format,
                               &count, &remaining, &data) != Success)
            return std::nullopt;
        std::string bytes;
        if (data) {
            // 32-bit items come back as longs.
            const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
            // A TARGETS list therefore arrives as a run of longs, which pasteboardItems parses
            // that way.
            bytes.assign(reinterpret_cast<char*>(data), count * unit);
            XFree(data);
        }
        return bytes;
    }
};

namespace {

// Xlib calls this when the connection breaks; instead of the process ending, the flag makes run
// stop reading the display and makes each call return early.
void keepRunning(Display*, void* connection) { static_cast<X11SelectionPasteboard::Connection*>(connection)->lost = true; }

}  // namespace

// The constructor leaves connection_ empty on any failure, and that becomes a null result here.
std::shared_ptr<X11SelectionPasteboard> X11SelectionPasteboard::create(const std::string& displayName) {
    std::shared_ptr<X11SelectionPasteboard> pasteboard(new X11SelectionPasteboard(displayName));
    return pasteboard->connection_ ? pasteboard : nullptr;
}

X11SelectionPasteboard::X11SelectionPasteboard(const std::string& displayName) {
    auto c = std::make_unique<Connection>();
    c->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!c->display) return;
    // The error handler is process-wide, so from here on, X protocol errors on every Display in
    // the process are ignored.
    XSetErrorHandler(&ignoreError);
    XSetIOErrorExitHandler(c->display, &keepRunning, c.get());
    int error = 0;
    // Without XFixes no change notices arrive and the change count could not move, so no
    // pasteboard is made.
    if (!XFixesQueryExtension(c->display, &c->fixesEvent, &error) || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        XCloseDisplay(c->display);
        return;
    }
    // The window is never mapped; it only owns the selection and receives replies and property
    // events.
    c->window = XCreateSimpleWindow(c->display, DefaultRootWindow(c->display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(c->display, c->window, PropertyChangeMask);
    c->clipboard = c->atom("CLIPBOARD");
    c->targets = c->atom("TARGETS");
    c->timestamp = c->atom("TIMESTAMP");
    c->incr = c->atom("INCR");
    c->property = c->atom("PARLO_SELECTION");
    // Sizes are in 4-byte units. With the core limit of 65535, chunk is 65535 * 4 / 2 = 131070
    // bytes; a larger extended limit is capped at 262144.
    const long maximum = XExtendedMaxRequestSize(c->display) ? XExtendedMaxRequestSize(c->display)
                                                             : XMaxRequestSize(c->display);
    // Larger types go in parts well inside what one request may carry (its size counts 4-byte units).
    c->chunk = std::min<std::size_t>(static_cast<std::size_t>(maximum) * 4 / 2, 256u << 10);
    // Owner changes, destruction of the owner's window and exit of the owner client all arrive as
    // XFixes notices handled in handle().
    XFixesSelectSelectionInput(c->display, c->window, c->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // This runs on the connection thread inside handle(); changeCount_ is atomic because other
    // threads read it.
    c->changed = [this] { ++changeCount_; };
    XFlush(c->display);
    connection_ = std::move(c);
    // The thread is started last because run reads connection_, which must already be in place.
    thread_ = std::thread([this] { run(); });
}

X11SelectionPasteboard::~X11SelectionPasteboard() {
    if (!connection_) return;
    running_ = false;
    const char wake = 1;
    // The byte wakes run from its blocking poll, so that it sees running_ is false.
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], &wake, 1);
    // The thread is joined before the display closes, since it uses the display until it returns.
    thread_.join();
    XDestroyWindow(connection_->display, connection_->window);
    XCloseDisplay(connection_->display);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

void X11SelectionPasteboard::run() {
    Display* display = connection_->display;
    while (running_) {
        // Once the connection is lost, the display is left alone, because reading it again would
        // only repeat the I/O error.
        while (!connection_->lost && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            connection_->handle(event);
        }
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(tasksMutex_);
            // Tasks are swapped out under the lock and run outside it, so callers can queue more
            // while they run.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        // Tasks may have produced X events or replies, so the loop drains them before sleeping.
        if (!tasks.empty()) continue;
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        // Xlib may hold events it read while tasks ran; the socket would not show them, and poll
        // would sleep past them.
        if (!connection_->lost && XPending(display)) continue;
        ::poll(fds, connection_->lost ? 1 : 2, -1);
        if (fds[0].revents & POLLIN) {
            char drained[64];
            [[maybe_unused]] auto ignored = ::read(wakePipe_[0], drained, sizeof drained);
        }
    }
}

void X11SelectionPasteboard::invoke(const std::function<void()>& task) const {
    // On the connection thread the task runs inline, because queuing it would wait on the very
    // loop that has to run it.
    if (std::this_thread::get_id() == thread_.get_id()) return task();
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    {
        std::lock_guard lock(tasksMutex_);
        // The task captures the caller's locals by reference, which stay valid because the caller
        // blocks below until done is set.
        tasks_.push_back([&] {
            task();
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneChanged.notify_one();
        });
    }
    const char wake = 1;
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], &wake, 1);
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

std::optional<std::vector<PasteboardItem>> X11SelectionPasteboard::pasteboardItems() const {
    std::optional<std::vector<PasteboardItem>> result;
    invoke([&] {
        Connection& c = *connection_;
        if (c.lost) return;
        // The count is taken before reading, so a change during the read is caught below and a
        // failure is tied to this state.
        const std::int64_t change = changeCount_.load();
        if (XGetSelectionOwner(c.display, c.clipboard) == None) {
            // No owner reads as an empty clipboard, which is a result and not a failure.
            result = std::vector<PasteboardItem>{};
            return;
        }
        PasteboardItem item;
        // Our own copy answers without a server round trip, provided we still own the selection.
        if (c.contents && XGetSelectionOwner(c.display, c.clipboard) == c.window) {
            for (const auto& [type, bytes] : *c.contents) item.setData(bytes, type);
            result = std::vector<PasteboardItem>{std::move(item)};
            return;
        }
        auto list = c.convert(c.targets, sizeLimit);
        if (!list) {
            // This marks the change count unreadable: until another change, writes and clears
            // refuse, so data we could not restore is never replaced.
            unreadableChange_ = change;
            return;
        }
        // read() returns format-32 items as longs, so the list is walked in long-sized steps.
        const auto* atoms = reinterpret_cast<const long*>(list->data());
        std::vector<std::string> types;
        for (std::size_t i = 0; i < list->size() / sizeof(long); ++i) {
            const std::string type = c.name(static_cast<Atom>(atoms[i]));
            // Empty names, meta targets and duplicates are dropped, and the owner's order is kept.
            if (!type.empty() && !isMetaTarget(type) && std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
        std::size_t total = 0;
        for (const std::string& type : types) {
            // Each type gets what remains of sizeLimit: after a 30 MiB type, the rest share 2 MiB,
            // so the total never passes sizeLimit.
            auto bytes = c.convert(c.atom(type), sizeLimit - total);
            if (!bytes) {
                unreadableChange_ = change;
                return;
            }
            total += bytes->size();
            item.setData(std::move(*bytes), type);
        }
        // Replaced while we read: not what was there.
        if (changeCount_.load() != change) return;
        result = std::vector<PasteboardItem>{std::move(item)};
    });
    return result;
}

std::int64_t X11SelectionPasteboard::clearContents() {
    invoke([&] {
        Connection& c = *connection_;
        // The call refuses when the state is unreadable or we do not hold the selection, and
        // leaves another owner's data as it is.
        if (c.lost || untouchable() || !c.contents || XGetSelectionOwner(c.display, c.clipboard) != c.window) return;
        // Only what we hold is let go; another client's selection is replaced by the next write.
        c.contents.reset();
        // The flag is set before releasing, so the owner-None notice this release causes is not
        // counted again.
        c.releasing = true;
        XSetSelectionOwner(c.display, c.clipboard, None, c.serverTime());
        // A round trip makes sure the server has applied the release before the count moves.
        XSync(c.display, False);
        ++changeCount_;
    });
    // The count is read after invoke returns, so it includes this clear when one happened.
    return changeCount_.load();
}

bool X11SelectionPasteboard::setString(const std::string& text, const std::string&) {
    Contents contents;
    // The type argument is not used; the text is offered under every text type.
    for (const std::string& type : textTypes()) contents.emplace_back(type, text);
    return own(std::move(contents));
}

bool X11SelectionPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    // Nothing to write leaves the clipboard untouched and counts as success.
    if (items.empty()) return true;
    // One selection holds one item: the first is the one that was read.
    return own(items.front().readableData());
}

bool X11SelectionPasteboard::own(Contents contents) {
    bool owned = false;
    invoke([&] {
        Connection& c = *connection_;
        if (c.lost || untouchable()) return;
        // Contents are in place before ownership is taken, so requests that follow at once are
        // answered.
        c.contents = std::make_shared<const Contents>(std::move(contents));
        // The same server time is the answer to TIMESTAMP requests.
        c.ownedSince = c.serverTime();
        XSetSelectionOwner(c.display, c.clipboard, c.window, c.ownedSince);
        // Ownership is checked with the server, which ignores a set-owner request whose time is
        // older than the selection's last change.
        owned = XGetSelectionOwner(c.display, c.clipboard) == c.window;
        if (!owned) c.contents.reset();
        // The change is counted here because handle() skips the notice that names our window; the
        // count also moves when ownership was refused.
        ++changeCount_;
    });
    return owned;
}

}  // namespace parlo
