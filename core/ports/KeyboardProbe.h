#pragma once

#include <cstdint>
#include <optional>

namespace parlo {

// Asks the keyboard the desktop offers now whether it has a key (most PC keyboards have no fn), so
// a hotkey that can never fire is pointed out before the user waits for it.
class KeyboardProbe {
public:
    virtual ~KeyboardProbe() = default;

    // Whether some key of the current keyboard reaches the vocabulary code; absent when there is no
    // keyboard to ask (no desktop session).
    virtual std::optional<bool> hasKey(std::uint16_t keyCode) = 0;
};

}  // namespace parlo
