#pragma once

#include <cstdint>

namespace parlo {

// Sends synthetic keystrokes to whatever application has keyboard focus.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // Presses and releases the platform's paste shortcut built on the given key (the command or
    // control modifier plus the key). Returns false when nothing could be sent.
    virtual bool sendPasteKeystroke(std::uint16_t keyCode) = 0;
};

}  // namespace parlo
