#pragma once

#include "ports/KeyboardLayout.h"

#include <map>

namespace parlo::test {

// A layout given as a table of key code → text; `readable` false models a layout that cannot be read.
class FakeKeyboardLayout : public KeyboardLayout {
public:
    std::optional<KeyCodeRange> keyCodes() const override {
        if (!readable) return std::nullopt;
        return range;
    }
    std::optional<std::string> textForKey(std::uint16_t keyCode) const override {
        auto found = keys.find(keyCode);
        if (found == keys.end()) return std::nullopt;
        return found->second;
    }
    std::uint16_t fallbackPasteKeyCode() const override { return fallback; }

    bool readable = true;
    KeyCodeRange range{0, 127};
    std::map<std::uint16_t, std::string> keys;
    std::uint16_t fallback = 9;
};

}  // namespace parlo::test
