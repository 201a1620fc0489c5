#pragma once

#include <optional>

namespace parlo {

// What the panel that holds the status item tells about its colours, and the icon colours that
// follow: the tray's own foreground when it names one, else a colour for the desktop's light or
// dark scheme, else the toolkit's text colour. Only the tray's own foreground says what the panel
// looks like (a dark scheme may sit beside a light panel), so without it the icon also gets an
// outline that stands out from its fill. Plain data; any thread.
struct PanelAppearance {
    struct Colour {
        int red = 0, green = 0, blue = 0;  // 0 to 255
        friend bool operator==(const Colour&, const Colour&) = default;
    };
    enum class Scheme { noPreference, dark, light };

    std::optional<Colour> trayForeground;
    Scheme scheme = Scheme::noPreference;
    Colour toolkitText;

    Colour iconColour() const;
    // Absent where the tray names its foreground. Fill and outline lie at least 9:1 apart, so
    // whatever the panel's colour one of them stands out from it by 3:1 or more.
    std::optional<Colour> outlineColour() const;

    // Relative luminance, 0 (black) to 1 (white), as contrast ratios use it.
    static double luminance(const Colour& colour);
    // (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
    static double contrast(const Colour& a, const Colour& b);
};

}  // namespace parlo
