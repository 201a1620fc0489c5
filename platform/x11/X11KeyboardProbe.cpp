/*
 * Answers whether the X display's current keyboard mapping holds a key code by loading a fresh map
 * each call, and has no answer without a display.
 */
#include "x11/X11KeyboardProbe.h"

#include "x11/X11Connection.h"
#include "x11/X11KeyMap.h"

namespace parlo {

X11KeyboardProbe::X11KeyboardProbe(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

std::optional<bool> X11KeyboardProbe::hasKey(std::uint16_t keyCode) {
    Display* display = connection_->display();
    if (!display) return std::nullopt;
    X11KeyMap map;
    map.load(display);
    return map.hasKey(keyCode);
}

}  // namespace parlo
