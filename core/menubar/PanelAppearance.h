#pragma once

#include <optional>

namespace parlo {

// What the panel that holds the status item tells about its colours, and the icon colour that
// follows: the tray's own foreground when it names one, else a colour for the desktop's light or
// dark scheme, else the toolkit's text colour. Plain data; any thread.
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

    // Relative luminance, 0 (black) to 1 (white), as contrast ratios use it.
    static double luminance(const Colour& colour);
    // (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
    static double contrast(const Colour& a, const Colour& b);
};

}  // namespace parlo
