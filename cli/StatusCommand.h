#pragma once

#include "keys/HotkeyConfig.h"
#include "ports/RouteStatus.h"

#include <functional>
#include <memory>

namespace parlo {
class KeyboardProbe;
}

namespace parlo::cli {

// `parlo status`: the configuration and whether the model and the engine are in place. `keyboard`
// says whether an fn hotkey can fire; none: nothing is said about it.
// `probeRoutes` tells how the hotkey and the paste reach across this session; none: not said.
void cmdStatus(KeyboardProbe* keyboard,
               const std::function<std::unique_ptr<RouteReport>(const HotkeyConfig&)>& probeRoutes = {});

}  // namespace parlo::cli
