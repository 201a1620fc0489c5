#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace parlo {

// The window that has the keyboard as the desktop's own list of windows tells it, whether or not
// its application speaks to the accessibility service. Asked from any thread.
class ActiveWindow {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ActiveWindow() = default;
    // The active window's application (a Wayland app_id, or the class an X window gets through
    // XWayland); absent when no window is active or it has no name.
    virtual std::optional<std::string> activeApplication() const = 0;
    // When another window last became active, or the active one went: what was said of the focus
    // before then was said of another window.
    virtual Clock::time_point activeSince() const = 0;
};

}  // namespace parlo
