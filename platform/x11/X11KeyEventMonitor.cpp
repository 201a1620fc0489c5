#include "x11/X11KeyEventMonitor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include "x11/SyntheticKeyEvents.h"
#include "ports/KeyMonitorError.h"
#include "text/PhaseTrace.h"

namespace parlo {

X11KeyEventMonitor::X11KeyEventMonitor(MainQueue& mainQueue, const std::string& displayName)
    : mainQueue_(mainQueue) {
    const char* environment = std::getenv("DISPLAY");
    const std::string name = !displayName.empty() ? displayName : environment ? environment : "";
    if (name.empty()) throw KeyMonitorError("Cannot watch the keyboard: no X display (DISPLAY is not set)");
    display_ = XOpenDisplay(name.c_str());
    if (!display_) throw KeyMonitorError("Cannot watch the keyboard: the X display \"" + name + "\" cannot be opened");
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &xinputOpcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(display_);
        throw KeyMonitorError("Cannot watch the keyboard: the X server lacks XInput 2.2");
    }

    // Master devices only: slaves would deliver every key a second time.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);

    // Layout changes (another layout chosen, a key remapped) reach XKB clients as XKB events.
    int xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display_, nullptr, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                        XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    else
        xkbEventBase_ = -1;
    keyMap_.load(display_);
    // Core key events come only under our own grabs; held keys then repeat as presses alone.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    // Keys already held at start (the hotkey's own modifiers, say) count from the first event on.
    char keys[32];
    XQueryKeymap(display_, keys);
    for (unsigned code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) pressed_.set(code);
    XSync(display_, False);

    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(display_);
        throw KeyMonitorError("Cannot watch the keyboard: pipe failed (status: " + std::to_string(errno) + ")");
    }
    reader_ = std::thread([this] { run(); });
}

X11KeyEventMonitor::~X11KeyEventMonitor() {
    const char stop = 's';
    [[maybe_unused]] auto written = ::write(wakePipe_[1], &stop, 1);
    reader_.join();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    XCloseDisplay(display_);
}

std::optional<KeyEventMonitor::Token> X11KeyEventMonitor::addGlobalMonitor(std::uint64_t eventMask,
                                                                           GlobalHandler handler) {
    const Token token = handlers_->next++;
    handlers_->global.emplace(token, std::make_pair(eventMask, std::move(handler)));
    return token;
}

void X11KeyEventMonitor::removeMonitor(Token token) {
    handlers_->global.erase(token);
    if (auto held = grabs_.find(token); held != grabs_.end()) {
        const std::vector<Grab> grabs = std::move(held->second);
        grabs_.erase(held);
        onReader([this, &grabs] { ungrab(grabs); });
    }
}

KeyEventMonitor::KeyGrab X11KeyEventMonitor::grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    std::vector<Grab> grabs;
    bool refused = false;
    if (!onReader([&] { grabs = grab(keyCode, modifierFlags, refused); }) || grabs.empty()) return {std::nullopt, refused};
    const Token token = handlers_->next++;
    grabs_.emplace(token, std::move(grabs));
    return {token, false};
}

bool X11KeyEventMonitor::onReader(std::function<void()> task) {
    if (!readerRunning_) return false;
    std::packaged_task<void()> packaged(std::move(task));
    auto done = packaged.get_future();
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.emplace_back([&packaged] { packaged(); });
    }
    const char wake = 't';
    [[maybe_unused]] auto written = ::write(wakePipe_[1], &wake, 1);
    // The reader answers within a round trip to the server; one that has died never will.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (!readerRunning_) {
            std::lock_guard lock(tasksMutex_);
            tasks_.clear();
            return false;
        }
    }
    return true;
}

void X11KeyEventMonitor::runTasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(tasksMutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

std::vector<X11KeyEventMonitor::Grab> X11KeyEventMonitor::grab(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                                                bool& refused) {
    // Which X modifier masks carry which of our flags, and which are locks that must not matter.
    std::vector<std::pair<unsigned, std::uint64_t>> carriers{{ShiftMask, 0}, {ControlMask, 0}};
    carriers[0].second = X11KeyMap::modifierFlag(XK_Shift_L);
    carriers[1].second = X11KeyMap::modifierFlag(XK_Control_L);
    std::vector<unsigned> locks{LockMask};
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
        for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
            std::uint64_t flags = 0;
            bool lock = false;
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
                if (code == 0) continue;
                const KeySym keysym = XkbKeycodeToKeysym(display_, code, 0, 0);
                flags |= X11KeyMap::modifierFlag(keysym);
                lock = lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
            }
            if (flags) carriers.emplace_back(1u << row, flags);
            else if (lock) locks.push_back(1u << row);
        }
        XFreeModifiermap(map);
    }
    std::vector<unsigned> masks;
    for (unsigned subset = 0; subset < (1u << carriers.size()); ++subset) {
        unsigned mask = 0;
        std::uint64_t flags = 0;
        for (std::size_t i = 0; i < carriers.size(); ++i)
            if (subset & (1u << i)) {
                mask |= carriers[i].first;
                flags |= carriers[i].second;
            }
        if ((flags & modifierFlags) != modifierFlags) continue;
        for (unsigned lockSubset = 0; lockSubset < (1u << locks.size()); ++lockSubset) {
            unsigned withLocks = mask;
            for (std::size_t i = 0; i < locks.size(); ++i)
                if (lockSubset & (1u << i)) withLocks |= locks[i];
            masks.push_back(withLocks);
        }
    }

    xcb_connection_t* connection = XGetXCBConnection(display_);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(display_));
    std::vector<Grab> grabs;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    for (int code = minCode; code <= maxCode && !refused; ++code) {
        if (keyMap_.key(static_cast<unsigned>(code)).keyCode != keyCode) continue;
        for (unsigned mask : masks) {
            const auto cookie = xcb_grab_key_checked(connection, 0, root, static_cast<std::uint16_t>(mask),
                                                     static_cast<xcb_keycode_t>(code), XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                refused = true;  // BadAccess: another client holds this combination
                std::free(error);
                break;
            }
            grabs.push_back({static_cast<unsigned>(code), mask});
        }
    }
    if (refused) {
        ungrab(grabs);
        grabs.clear();
    }
    return grabs;
}

void X11KeyEventMonitor::ungrab(const std::vector<Grab>& grabs) {
    for (const Grab& grab : grabs)
        XUngrabKey(display_, static_cast<int>(grab.xKeyCode), grab.modifiers, DefaultRootWindow(display_));
    XSync(display_, False);
}

void X11KeyEventMonitor::Handlers::deliver(const KeyEvent& event) {
    // A handler may add or remove monitors (a hotkey change); deliver to those present now.
    std::vector<GlobalHandler> targets;
    for (const auto& [token, entry] : global)
        if (entry.first & KeyEvent::maskOf(event.type)) targets.push_back(entry.second);
    for (auto& handler : targets) handler(event);
}

std::uint64_t X11KeyEventMonitor::heldFlags() const {
    std::uint64_t flags = 0;
    for (unsigned code = 0; code < pressed_.size(); ++code)
        if (pressed_.test(code)) flags |= keyMap_.key(code).modifierFlag;
    return flags;
}

void X11KeyEventMonitor::handleRawKey(unsigned xKeyCode, bool press, bool repeat) {
    if (xKeyCode >= pressed_.size()) return;
    const auto key = keyMap_.key(xKeyCode);
    const bool wasPressed = pressed_.test(xKeyCode);
    pressed_.set(xKeyCode, press);

    KeyEvent event;
    event.keyCode = key.keyCode;
    event.modifierFlags = heldFlags();
    if (key.reportsFlagsChanged) {
        // A modifier-only hotkey toggles on every flags change of its key, so a repeated press or
        // a release we never saw pressed must not reach it.
        if (press == wasPressed) return;
        event.type = KeyEvent::Type::flagsChanged;
    } else {
        if (!press && !wasPressed) return;  // already reported, by the other way round a grab
        event.type = press ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
        event.isRepeat = press && (repeat || wasPressed);
    }
    mainQueue_.async([weak = std::weak_ptr<Handlers>(handlers_), event] {
        if (auto handlers = weak.lock()) handlers->deliver(event);
    });
}

bool X11KeyEventMonitor::isFakeDevice(int deviceId) const {
    // The server's XTEST devices are named "<master> XTEST keyboard"; a user's keyboard never is.
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display_, deviceId, &count);
    const bool fake = info && count > 0 && info->name && std::strstr(info->name, " XTEST ") != nullptr;
    if (info) XIFreeDeviceInfo(info);
    return fake;
}

namespace {

// For the phase trace: the server stamps events in milliseconds of the monotonic clock, wrapped
// at 32 bits (a server on another machine or clock gives ages that make no sense: none then).
void traceRelease(Time stamp) {
    if (!PhaseTrace::enabled()) return;
    const auto now = std::chrono::steady_clock::now();
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::uint32_t age = static_cast<std::uint32_t>(nowMs) - static_cast<std::uint32_t>(stamp);
    std::optional<std::chrono::steady_clock::time_point> stamped;
    if (age < 60000) stamped = now - std::chrono::milliseconds(age);
    PhaseTrace::keyReleaseRead(stamped, now);
}

}  // namespace

void X11KeyEventMonitor::processPendingEvents() {
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify || (xkbEventBase_ >= 0 && event.type == xkbEventBase_)) {
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            keyMap_.load(display_);
            continue;
        }
        // While a grab of ours is active the server withholds raw events from us and sends
        // core ones instead; the press that activates it comes both ways, at the same time.
        if (event.type == KeyPress || event.type == KeyRelease) {
            const unsigned code = event.xkey.keycode;
            const bool press = event.type == KeyPress;
            if (code < pressed_.size() && !(press && lastRawPress_[code] == event.xkey.time)) {
                if (!press) traceRelease(event.xkey.time);
                handleRawKey(code, press, false);
            }
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinputOpcode_ ||
            !XGetEventData(display_, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            const bool press = cookie->evtype == XI_RawKeyPress;
            if (press && static_cast<unsigned>(raw->detail) < pressed_.size())
                lastRawPress_[static_cast<unsigned>(raw->detail)] = raw->time;
            // Our own paste keystroke is left out entirely, so the held keys stay as the user holds them.
            if (SyntheticKeyEvents::pending() && isFakeDevice(raw->sourceid) &&
                SyntheticKeyEvents::consume(static_cast<unsigned>(raw->detail), press)) {
                XFreeEventData(display_, cookie);
                continue;
            }
            if (!press) traceRelease(raw->time);
            handleRawKey(static_cast<unsigned>(raw->detail), press,
                         (raw->flags & XIKeyRepeat) != 0);
        }
        XFreeEventData(display_, cookie);
    }
}

bool X11KeyEventMonitor::keyboardGrabbedElsewhere() {
    std::vector<unsigned> grabbedKeys;
    for (const auto& [token, grabs] : grabs_)
        for (const Grab& each : grabs) grabbedKeys.push_back(each.xKeyCode);
    bool elsewhere = false;
    onReader([this, &elsewhere, &grabbedKeys] {
        // A press of our own grabbed hotkey holds the keyboard for us: nobody else has it then,
        // and the probe's grab and ungrab would end ours, letting a locker take the keyboard.
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        for (const unsigned key : grabbedKeys)
            if (key < 256 && ((keys[key / 8] >> (key % 8)) & 1) != 0) return;
        xcb_connection_t* connection = XGetXCBConnection(display_);
        const auto cookie = xcb_grab_keyboard(connection, 0, static_cast<xcb_window_t>(DefaultRootWindow(display_)),
                                              XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
        if (!reply) return;
        if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            xcb_flush(connection);
        } else {
            elsewhere = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
        }
        std::free(reply);
    });
    return elsewhere;
}

bool X11KeyEventMonitor::keyDownNow(std::uint16_t keyCode) {
    bool down = false;
    onReader([this, keyCode, &down] {
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        for (unsigned xKeyCode = 0; xKeyCode < 256 && !down; ++xKeyCode)
            down = ((keys[xKeyCode / 8] >> (xKeyCode % 8)) & 1) != 0 && keyMap_.key(xKeyCode).keyCode == keyCode;
    });
    return down;
}

void X11KeyEventMonitor::run() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        processPendingEvents();
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            readerRunning_ = false;
            return;
        }
        if (fds[1].revents) {
            char bytes[64];
            bool stop = false;
            for (ssize_t n; (n = ::read(wakePipe_[0], bytes, sizeof bytes)) > 0;)
                stop = stop || std::memchr(bytes, 's', static_cast<std::size_t>(n)) != nullptr;
            if (stop) {
                readerRunning_ = false;
                return;
            }
            runTasks();
        }
    }
}

}  // namespace parlo
