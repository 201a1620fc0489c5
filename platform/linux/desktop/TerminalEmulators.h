#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;

namespace parlo {

// Terminal emulators take Control+V as a character for the shell; they paste with Control+Shift+V.
class TerminalEmulators {
public:
    // Compares the WM_CLASS instance or class name, ignoring case.
    static bool isTerminalClass(std::string_view wmClassName);
    // The WM_CLASS names (instance, class) of the window with keyboard focus: the active window
    // when the window manager names one, otherwise the input focus or its nearest ancestor that
    // carries a class.
    static std::optional<std::pair<std::string, std::string>> focusedWindowClass(Display* display);
    static bool focusIsTerminal(Display* display);
};

}  // namespace parlo
