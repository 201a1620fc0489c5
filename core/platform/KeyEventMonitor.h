#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/KeyEvent.h"

namespace parlo {

// Observes the keyboard without taking keys from anyone. A global monitor sees keys addressed to
// other applications, a local one keys addressed to this application's own windows; where the
// platform cannot tell the two apart (X11 raw events see every key), the global monitor sees
// every key and local monitors are installed but never called, so no key is reported twice.
// Handlers run on the main thread. Monitors are added and removed on the main thread.
class KeyEventMonitor {
public:
    using Token = std::uint64_t;
    using GlobalHandler = std::function<void(const KeyEvent&)>;
    // Returns the event to let it through to the window (absent swallows it).
    using LocalHandler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

    virtual ~KeyEventMonitor() = default;

    // Absent when the monitor could not be installed.
    virtual std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) = 0;
    virtual std::optional<Token> addLocalMonitor(std::uint64_t eventMask, LocalHandler handler) = 0;
    virtual void removeMonitor(Token token) = 0;

    // The platform's monitor that hotkey managers use when none is injected; installed once by the
    // application at launch. Null until then.
    static std::shared_ptr<KeyEventMonitor> shared();
    static void setShared(std::shared_ptr<KeyEventMonitor> monitor);
};

}  // namespace parlo
