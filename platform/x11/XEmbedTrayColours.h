#pragma once

#include "menubar/PanelAppearance.h"

#include <optional>

typedef struct _XDisplay Display;

namespace parlo {

// The foreground colour an XEmbed system tray asks its icons to use (_NET_SYSTEM_TRAY_COLORS on the
// window that owns the tray selection), so that an icon stays readable on a dark panel. Trays
// that set nothing leave the choice to the desktop's colour scheme. Main thread (the display's).
class XEmbedTrayColours {
public:
    // None without a tray or when the tray names no colours.
    static std::optional<PanelAppearance::Colour> foreground(Display* display, int screen);
    static int defaultScreen(Display* display);
    // Asks for the tray window's property changes, so that new colours can be noticed.
    static void watch(Display* display, unsigned long trayWindow);
    // The window that owns the tray selection of `screen`, 0 without a tray; its property changes
    // say that the colours changed once the caller selected them (PropertyChangeMask).
    static unsigned long trayOwner(Display* display, int screen);
    // The atom of the colours property, to tell its change notifications apart.
    static unsigned long coloursAtom(Display* display);
};

}  // namespace parlo
