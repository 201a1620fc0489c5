#include "menubar/PanelAppearance.h"

#include <algorithm>
#include <cmath>

namespace parlo {

namespace {

// The light and dark foregrounds a panel of the other kind uses for its symbolic icons.
constexpr PanelAppearance::Colour onDark{238, 238, 236};
constexpr PanelAppearance::Colour onLight{46, 52, 54};
constexpr PanelAppearance::Colour black{0, 0, 0}, white{255, 255, 255};

// With fill and outline this far apart, any panel is at least the square root of it, 3:1, from one.
constexpr double fillToOutline = 9;

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

PanelAppearance::Colour outlineFor(const PanelAppearance::Colour& fill) {
    return PanelAppearance::contrast(fill, white) > PanelAppearance::contrast(fill, black) ? white : black;
}

}  // namespace

PanelAppearance::Colour PanelAppearance::iconColour() const {
    if (trayForeground) return *trayForeground;
    // The toolkit's text colour stays when it already suits the scheme (a themed palette).
    const bool textIsLight = luminance(toolkitText) >= 0.5;
    Colour fill = toolkitText;
    switch (scheme) {
    case Scheme::dark: fill = textIsLight ? toolkitText : onDark; break;
    case Scheme::light: fill = textIsLight ? onLight : toolkitText; break;
    case Scheme::noPreference: break;
    }
    // A mid-tone fill leaves no outline that would carry it on every panel.
    const Colour outline = outlineFor(fill);
    if (contrast(fill, outline) < fillToOutline) return outline == white ? onLight : onDark;
    return fill;
}

std::optional<PanelAppearance::Colour> PanelAppearance::outlineColour() const {
    if (trayForeground) return std::nullopt;
    return outlineFor(iconColour());
}

double PanelAppearance::luminance(const Colour& colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double PanelAppearance::contrast(const Colour& a, const Colour& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace parlo
