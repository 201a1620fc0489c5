#pragma once

#include <optional>
#include <string>

namespace parlo {

// The key the compositor's configuration binds to `parlo ptt`, so that what fires can be named:
// Parlo never sees that key itself. Known for sway, which hands out the configuration it loaded.
struct CompositorPttBinding {
    // Asks the compositor named by SWAYSOCK (`swaymsg -t get_config`); absent when there is none,
    // it does not answer, or nothing there runs `parlo ptt press` or `parlo ptt toggle`.
    static std::optional<std::string> find();
    // The key of the first binding in sway's configuration text that starts a take.
    static std::optional<std::string> inSwayConfig(const std::string& text);
};

}  // namespace parlo
