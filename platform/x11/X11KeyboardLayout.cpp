#include "x11/X11KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

namespace parlo {

X11KeyboardLayout::X11KeyboardLayout(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)), display_(connection_->display()) {}

X11KeyboardLayout::~X11KeyboardLayout() = default;

std::optional<KeyboardLayout::KeyCodeRange> X11KeyboardLayout::keyCodes() const {
    std::lock_guard lock(mutex_);
    texts_.clear();
    if (!display_) return std::nullopt;
    XkbDescPtr keyboard = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd);
    if (!keyboard) return std::nullopt;
    XkbStateRec state{};
    const int group = XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : 0;

    first_ = keyboard->min_key_code;
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
        std::string text;
        const int groups = XkbKeyNumGroups(keyboard, code);
        if (groups > 0) {
            // Keys with fewer groups than the active one wrap around, the server's default rule.
            const KeySym symbol = XkbKeySymEntry(keyboard, code, 0, group % groups);
            char utf8[16] = {};
            if (symbol != NoSymbol && xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(symbol), utf8,
                                                         sizeof utf8) > 1)
                text = utf8;
        }
        texts_.push_back(std::move(text));
    }
    const KeyCodeRange range{keyboard->min_key_code, keyboard->max_key_code};
    XkbFreeKeyboard(keyboard, 0, True);
    return range;
}

std::optional<std::string> X11KeyboardLayout::textForKey(std::uint16_t keyCode) const {
    std::lock_guard lock(mutex_);
    if (keyCode < first_ || static_cast<std::size_t>(keyCode - first_) >= texts_.size()) return std::nullopt;
    const std::string& text = texts_[keyCode - first_];
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace parlo
