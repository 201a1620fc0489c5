#pragma once

#include <cstdint>

namespace parlo {

// The keystroke that pastes in the application with keyboard focus.
enum class PasteShortcut : std::uint8_t {
    controlV,       // most applications
    controlShiftV,  // terminal emulators that leave Control+V to the program inside
    shiftInsert,    // xterm, the rxvt family and Emacs; the terminals paste the primary selection
};

}  // namespace parlo
