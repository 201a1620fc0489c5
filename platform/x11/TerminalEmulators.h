#pragma once

#include "ports/PasteShortcut.h"

#include <optional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;

namespace parlo {

// Terminal emulators take Control+V as a character for the shell; most paste with Control+Shift+V.
// xterm and the rxvt family bind nothing to it and paste the primary selection with Shift+Insert,
// and Emacs scrolls on Control+V and yanks on Shift+Insert. The table also names the applications
// whose accessible focus cannot be trusted.
class TerminalEmulators {
public:
    // Compare the WM_CLASS instance or class name, ignoring case.
    static bool isTerminalClass(std::string_view wmClassName);
    static bool pastesWithShiftInsert(std::string_view wmClassName);
    // Applications that enable pasting only once they have re-read the clipboard's type list
    // after a change.
    static bool rereadsClipboardTypes(std::string_view wmClassName);
    // Applications whose accessible focus does not say where the keys go.
    static bool accessibleFocusUnreliable(std::string_view wmClassName);
    // The paste shortcut of an application known by these names: an X11 window's WM_CLASS
    // instance and class, or a Wayland window's app_id twice.
    static PasteShortcut pasteShortcutFor(std::string_view instance, std::string_view className);
    // The paste shortcut of the window with keyboard focus; Control+V when it has no class.
    static PasteShortcut pasteShortcutForFocus(Display* display);
    // The WM_CLASS names (instance, class) of the window with keyboard focus: the active window
    // when the window manager names one, otherwise the input focus or its nearest ancestor that
    // carries a class.
    static std::optional<std::pair<std::string, std::string>> focusedWindowClass(Display* display);
    // The same for the window the window manager calls active, and none when it names none: on
    // XWayland the input focus of a Wayland window's turn says nothing.
    static std::optional<std::pair<std::string, std::string>> activeWindowClass(Display* display);
};

}  // namespace parlo
