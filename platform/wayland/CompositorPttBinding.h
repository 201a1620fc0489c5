#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace parlo {

// The key the compositor's configuration binds to `parlo ptt`, so that what fires can be named:
// Parlo never sees that key itself. Known for sway, which hands out the configuration it loaded.
struct CompositorPttBinding {
    // Asks the compositor named by SWAYSOCK (`swaymsg -t get_config`); absent when there is none,
    // it does not answer, or nothing there runs `parlo ptt press` or `parlo ptt toggle`.
    static std::optional<std::string> find();
    // `find`, asked again only once `maxAge` has passed: the menu names the key at every rebuild, on
    // the main thread, and the binding changes only when the user reloads the configuration.
    static std::function<std::optional<std::string>()> remembered(std::chrono::seconds maxAge);
    // The key of the first binding in sway's configuration text that starts a take.
    static std::optional<std::string> inSwayConfig(const std::string& text);
};

}  // namespace parlo
