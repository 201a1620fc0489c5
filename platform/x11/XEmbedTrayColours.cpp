/*
 * Reads the foreground colour a system tray publishes. The tray is the owner of the per-screen
 * tray selection, and its colours property is read as format-32 cardinals whose first three give
 * red, green and blue. watch subscribes to the owner's property changes, and coloursAtom names the
 * property to look for in those notifications, so the caller can read foreground again when the
 * colours change.
 */
#include "x11/XEmbedTrayColours.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace parlo {

unsigned long XEmbedTrayColours::trayOwner(Display* display, int screen) {
    if (!display) return None;
    // Screen 0 gives "_NET_SYSTEM_TRAY_S0"; no owner comes back as None.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
}

int XEmbedTrayColours::defaultScreen(Display* display) { return DefaultScreen(display); }

void XEmbedTrayColours::watch(Display* display, unsigned long trayWindow) {
    XSelectInput(display, trayWindow, PropertyChangeMask);
    XFlush(display);
}

unsigned long XEmbedTrayColours::coloursAtom(Display* display) {
    return display ? XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False) : None;
}

std::optional<PanelAppearance::Colour> XEmbedTrayColours::foreground(Display* display, int screen) {
    const Window owner = trayOwner(display, screen);
    if (owner == None) return std::nullopt;
    // Twelve cardinals of 16 bits each: foreground, error, warning and success colours, as r, g, b.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<PanelAppearance::Colour> colour;
    // Asks for up to 12 longs from offset 0 with type CARDINAL. Only the first three are used, so
    // a property with fewer values, or of another format, gives no colour.
    if (XGetWindowProperty(display, owner, coloursAtom(display), 0, 12, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count >= 3) {
        // Xlib hands back format-32 data as an array of C long, whatever the width of long, so it
        // is read as unsigned long.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        // Keeps the high byte of each 16-bit channel: 0xff80 gives 0xff (255), 0x1234 gives 0x12
        // (18).
        auto eight = [](unsigned long sixteen) { return static_cast<int>((sixteen & 0xffff) >> 8); };
        colour = PanelAppearance::Colour{eight(values[0]), eight(values[1]), eight(values[2])};
    }
    // Freed on every path, including a read whose type or count was rejected.
    if (data) XFree(data);
    return colour;
}

}  // namespace parlo
