#pragma once

#include "RunningRoutes.h"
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
// `running`: what the running copy says of its routes; its paste route stands in for the probed one.
void cmdStatus(KeyboardProbe* keyboard,
               const std::function<std::unique_ptr<RouteReport>(const HotkeyConfig&)>& probeRoutes = {},
               const app::RunningRoutes& running = {});

}  // namespace parlo::cli
