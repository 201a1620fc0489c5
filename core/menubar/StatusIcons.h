#pragma once

#include "menubar/IconDrawing.h"

#include <string>
#include <vector>

namespace parlo {

// The geometry of every status icon. Animations have frameCount frames; frame i is drawn at
// t = i / frameCount of one cycle. Stateless; any thread.
class StatusIcons {
public:
    static constexpr int frameCount = 30;

    static IconDrawing logo();
    // Recording: the logo's bars rising and falling one after the other.
    static IconDrawing waveFrame(int frame);
    // Transcribing: three bouncing dots.
    static IconDrawing dotsFrame(int frame);
    // Downloading with no percentage yet: the empty ring and the arrow, pulsing.
    static IconDrawing pulseFrame(int frame);
    // Downloading: a ring closed `percent` of the way (0 to 100) around an arrow at `opacity`.
    static IconDrawing progress(double percent, double opacity);
    static IconDrawing lock();
    static IconDrawing checkmark();
    static IconDrawing warningTriangle();

    // The still icons as symbolic icons of the desktop's icon theme, named after the application
    // ("org.parlo.desktop-symbolic"): a panel that gets one by name draws it in its own colours.
    // The animation frames have none.
    struct Symbolic {
        IconDrawing drawing;
        std::string themeName;
    };
    static std::vector<Symbolic> symbolic();
    // A drawing's theme name; empty when it has none.
    static std::string symbolicName(const IconDrawing& drawing);
};

}  // namespace parlo
