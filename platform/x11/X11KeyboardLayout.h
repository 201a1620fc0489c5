#pragma once

#include "x11/X11Connection.h"
#include "ports/KeyboardLayout.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace parlo {

// The X server's current XKB layout: for each key code, the text of its first shift level in the
// active group. Main thread, as the connection it is handed.
class X11KeyboardLayout : public KeyboardLayout {
public:
    // An unreachable display leaves the layout unreadable.
    explicit X11KeyboardLayout(std::shared_ptr<X11Connection> connection = std::make_shared<X11Connection>());
    ~X11KeyboardLayout() override;
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    // Reads the layout afresh; textForKey answers from the latest reading.
    std::optional<KeyCodeRange> keyCodes() const override;
    std::optional<std::string> textForKey(std::uint16_t keyCode) const override;
    // The V key of a standard PC keyboard under the evdev key codes.
    std::uint16_t fallbackPasteKeyCode() const override { return 55; }

private:
    std::shared_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::uint16_t first_ = 0;
    mutable std::vector<std::string> texts_;  // index: key code - first_
};

}  // namespace parlo
