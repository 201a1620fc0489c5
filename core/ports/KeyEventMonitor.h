#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ports/KeyEvent.h"

namespace parlo {

// Observes the keyboard without taking keys from anyone, unless a key is grabbed (grabKey). A
// monitor sees every key, whichever application it was addressed to, this one's own windows
// included; a platform that reports those apart merges them, so no key is reported twice.
// Handlers run on the main thread. Monitors are added and removed on the main thread.
class KeyEventMonitor {
public:
    using Token = std::uint64_t;
    using GlobalHandler = std::function<void(const KeyEvent&)>;

    virtual ~KeyEventMonitor() = default;

    // Absent when the monitor could not be installed.
    virtual std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) = 0;
    // A monitor installed for one hotkey: the key, pressed with at least `modifierFlags` held. A
    // route that cannot see every key (the keyboard devices, a desktop's shortcut, another program
    // pressing the hotkey) learns from these which keys to look for; the first one installed and
    // still there is the hotkey such a route presses. The others see every key anyway.
    virtual std::optional<Token> addHotkeyMonitor(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                                  std::uint64_t eventMask, GlobalHandler handler) {
        (void)keyCode;
        (void)modifierFlags;
        return addGlobalMonitor(eventMask, std::move(handler));
    }
    virtual void removeMonitor(Token token) = 0;

    struct KeyGrab {
        std::optional<Token> token;  // present while held; give it back with removeMonitor
        bool refused = false;        // another client holds the key already
    };
    // Takes the key (not a modifier key), pressed with at least `modifierFlags` held, from every
    // other client, so the focused application does not act on it too; global monitors still
    // report it. The default grabs nothing.
    virtual KeyGrab grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
        (void)keyCode;
        (void)modifierFlags;
        return {};
    }

    // Whether the key is down at the source at this moment, which may be ahead of the events
    // handed to the handlers so far. False where that cannot be asked. Main thread.
    virtual bool keyDownNow(std::uint16_t keyCode) {
        (void)keyCode;
        return false;
    }
};

}  // namespace parlo
