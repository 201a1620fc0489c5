#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parlo {

// The current keyboard layout, read so the paste shortcut uses the key that types "v" wherever the
// layout puts it.
class KeyboardLayout {
public:
    struct KeyCodeRange {
        std::uint16_t first;
        std::uint16_t last;  // inclusive
    };

    virtual ~KeyboardLayout() = default;

    // The key codes to try, in order; absent when the layout cannot be read at all.
    virtual std::optional<KeyCodeRange> keyCodes() const = 0;
    // The text the key types with no modifier held; absent when it types nothing.
    virtual std::optional<std::string> textForKey(std::uint16_t keyCode) const = 0;
    // The key code of the V key on the standard layout, used when no key types "v".
    virtual std::uint16_t fallbackPasteKeyCode() const = 0;
};

}  // namespace parlo
