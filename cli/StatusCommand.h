#pragma once

#include "keys/HotkeyConfig.h"
#include "ports/RouteStatus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlo {
class KeyboardProbe;
}

namespace parlo::cli {

// `parlo status`: the configuration and whether the model and the engine are in place. `keyboard`
// says whether an fn hotkey can fire; none: nothing is said about it.
// `probeRoutes` tells how the hotkey and the paste reach across this session; none: not said.
// `runningHotkeyRoute`: what the running copy says of where its hotkey comes from.
void cmdStatus(KeyboardProbe* keyboard,
               const std::function<std::unique_ptr<RouteReport>(const HotkeyConfig&)>& probeRoutes = {},
               const std::optional<std::string>& runningHotkeyRoute = std::nullopt);

}  // namespace parlo::cli
