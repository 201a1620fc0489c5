#include "menubar/PanelAppearance.h"

#include <algorithm>
#include <cmath>

namespace parlo {

namespace {

// The light and dark foregrounds a panel of the other kind uses for its symbolic icons.
constexpr PanelAppearance::Colour onDark{238, 238, 236};
constexpr PanelAppearance::Colour onLight{46, 52, 54};

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

PanelAppearance::Colour PanelAppearance::iconColour() const {
    if (trayForeground) return *trayForeground;
    // The toolkit's text colour stays when it already suits the scheme (a themed palette).
    const bool textIsLight = luminance(toolkitText) >= 0.5;
    switch (scheme) {
    case Scheme::dark: return textIsLight ? toolkitText : onDark;
    case Scheme::light: return textIsLight ? onLight : toolkitText;
    case Scheme::noPreference: break;
    }
    return toolkitText;
}

double PanelAppearance::luminance(const Colour& colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double PanelAppearance::contrast(const Colour& a, const Colour& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace parlo
