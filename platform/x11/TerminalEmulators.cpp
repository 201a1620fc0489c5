/*
 * Classifies applications by their WM_CLASS names, or a Wayland app_id, against fixed lower-case
 * lists, and finds the class of the focused window on an X display. A name is lower-cased and
 * compared whole, so "XTerm" matches "xterm" but "xterm-new" matches nothing. The focused window
 * is taken from the window manager's _NET_ACTIVE_WINDOW on the root, otherwise from the X input
 * focus. classOf climbs from that window to the nearest ancestor that has a WM_CLASS.
 * pasteShortcutFor then picks Shift+Insert, Control+Shift+V or Control+V.
 */
#include "x11/TerminalEmulators.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace parlo {

namespace {

// Wayland app_ids are mostly the same names; some are the desktop entry's reverse-domain name.
constexpr std::array<std::string_view, 36> kTerminalClasses{
    "xterm", "uxterm", "gnome-terminal", "gnome-terminal-server", "org.gnome.console",
    "kgx", "konsole", "xfce4-terminal", "terminator", "tilix", "alacritty", "kitty",
    "urxvt", "rxvt", "rxvt-unicode", "st", "st-256color", "lxterminal", "mate-terminal",
    "qterminal", "terminology", "sakura", "guake", "tilda", "yakuake", "cool-retro-term",
    "deepin-terminal", "wezterm", "org.wezfurlong.wezterm", "foot", "footclient", "terminal",
    "x-terminal-emulator", "org.gnome.terminal", "org.kde.konsole", "org.kde.yakuake"};

// gvim's insert mode takes Control+V as "insert the next key literally" and pastes with Shift+Insert.
constexpr std::array<std::string_view, 11> kShiftInsertClasses{
    "xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode", "urxvt-256color", "mrxvt", "aterm", "emacs",
    "emacs-gtk", "gvim"};

// gvim's text area has no accessible object: AT-SPI names a toolbar button as focused while the
// keys go to the text.
constexpr std::array<std::string_view, 1> kUnreliableFocusClasses{"gvim"};

// GNOME Terminal's paste action follows the type list it asks for after each clipboard change.
constexpr std::array<std::string_view, 2> kTypeListReaders{"gnome-terminal-server", "gnome-terminal"};

// Each character goes through unsigned char, because std::tolower is undefined for negative values
// other than EOF.
bool inList(std::string_view name, auto const& list) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(list.begin(), list.end(), lower) != list.end();
}

Window activeWindow(Display* display) {
    // Passing True returns None when the atom was never interned, meaning no client has ever set
    // the property.
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (property == None) return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Window window = None;
    // Exactly one item of format 32 and type WINDOW is accepted. Xlib hands format-32 data back as
    // an array of unsigned long.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    // The data is freed whenever Xlib returned any, even when the checks rejected it.
    if (data) XFree(data);
    return window;
}

std::optional<std::pair<std::string, std::string>> classOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // Walk up from the focus, which may be a child of the application's top-level window.
    for (int depth = 0; window != None && window != root && depth < 64; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            // Missing names become empty strings. A hint stops the climb even if both names are
            // empty.
            std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                                      hint.res_class ? hint.res_class : ""};
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return names;
        }
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed XQueryTree ends the climb and the function gives none.
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent;
    }
    return std::nullopt;
}

}  // namespace

bool TerminalEmulators::isTerminalClass(std::string_view wmClassName) {
    return inList(wmClassName, kTerminalClasses);
}

bool TerminalEmulators::pastesWithShiftInsert(std::string_view wmClassName) {
    return inList(wmClassName, kShiftInsertClasses);
}

bool TerminalEmulators::rereadsClipboardTypes(std::string_view wmClassName) {
    return inList(wmClassName, kTypeListReaders);
}

bool TerminalEmulators::accessibleFocusUnreliable(std::string_view wmClassName) {
    return inList(wmClassName, kUnreliableFocusClasses);
}

std::optional<std::pair<std::string, std::string>> TerminalEmulators::focusedWindowClass(Display* display) {
    if (!display) return std::nullopt;
    // If neither the active window nor any of its ancestors has a class, the lookup falls through
    // to the input focus.
    if (const Window active = activeWindow(display); active != None)
        if (auto names = classOf(display, active)) return names;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot means the focus follows the pointer, so no single window can be named.
    if (focus == None || focus == PointerRoot) return std::nullopt;
    return classOf(display, focus);
}

std::optional<std::pair<std::string, std::string>> TerminalEmulators::activeWindowClass(Display* display) {
    if (!display) return std::nullopt;
    const Window active = activeWindow(display);
    // Unlike focusedWindowClass, there is no fallback to the input focus here.
    return active == None ? std::nullopt : classOf(display, active);
}

PasteShortcut TerminalEmulators::pasteShortcutForFocus(Display* display) {
    const auto names = focusedWindowClass(display);
    // An unknown class is treated like any ordinary application.
    return names ? pasteShortcutFor(names->first, names->second) : PasteShortcut::controlV;
}

PasteShortcut TerminalEmulators::pasteShortcutFor(std::string_view instance, std::string_view className) {
    // Both names are tried. Example: instance "urxvt" with class "URxvt" gives Shift+Insert, while
    // class "Gnome-terminal-server" gives Control+Shift+V.
    if (pastesWithShiftInsert(instance) || pastesWithShiftInsert(className)) return PasteShortcut::shiftInsert;
    if (isTerminalClass(instance) || isTerminalClass(className)) return PasteShortcut::controlShiftV;
    return PasteShortcut::controlV;
}

}  // namespace parlo
