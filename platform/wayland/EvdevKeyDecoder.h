#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace parlo {

// Raw bytes read from an evdev device (whole or split `struct input_event` records) to the key
// changes among them. Everything but key events is dropped as it is read. One per device.
class EvdevKeyDecoder {
public:
    struct KeyChange {
        std::uint16_t code = 0;  // evdev key code
        enum class State : std::uint8_t { up = 0, down = 1, repeat = 2 } state = State::up;
        friend bool operator==(const KeyChange&, const KeyChange&) = default;
    };

    // The key changes completed by these bytes; a record cut short waits for the rest.
    std::vector<KeyChange> feed(const char* bytes, std::size_t count);

private:
    std::string partial_;
};

}  // namespace parlo
