#pragma once

#include "ports/FocusQuery.h"

#include <chrono>
#include <memory>
#include <string>

namespace parlo {

// Follows the keyboard focus through AT-SPI focus and window events, so asking for it costs nothing
// instead of a walk through the focused application's tree (hundreds of D-Bus calls in a large
// form). The events arrive through GLib's default main context, which the main thread's event loop
// runs; the AT-SPI client library attaches its connections there and is not thread-safe, so the
// tracker lives on the main thread. Each focus change costs a few D-Bus calls when it happens.
// Main thread.
class AtspiFocusTracker {
public:
    struct Focus {
        FocusReport report;
        unsigned long xFocus = 0;  // the X input focus when the report was made
        std::string application;   // the focused object's application as AT-SPI names it; empty: unknown
        std::chrono::steady_clock::time_point reportedAt{};  // when it was made; the epoch: never
    };

    // The process's tracker, started on first use and stopped when the last holder lets go.
    // Focus changes before the start are not known: until the next one the focus is undetermined.
    static std::shared_ptr<AtspiFocusTracker> shared();
    ~AtspiFocusTracker();
    AtspiFocusTracker(const AtspiFocusTracker&) = delete;
    AtspiFocusTracker& operator=(const AtspiFocusTracker&) = delete;

    // The latest report; undetermined until the first one.
    Focus current() const { return focus_; }

private:
    struct Private {};

public:
    explicit AtspiFocusTracker(Private);

private:
    struct Listener;
    Focus focus_;
    std::unique_ptr<Listener> listener_;
};

}  // namespace parlo
