#pragma once

#include <optional>
#include <string>

namespace parlo {
class KeyboardProbe;
}

namespace parlo::cli {

// `parlo status`: the configuration and whether the model and the engine are in place. `keyboard`
// says whether an fn hotkey can fire; none: nothing is said about it.
// `runningHotkeyRoute`: what the running copy says of where its hotkey comes from.
void cmdStatus(KeyboardProbe* keyboard, const std::optional<std::string>& runningHotkeyRoute = std::nullopt);

}  // namespace parlo::cli
