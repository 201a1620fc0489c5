#pragma once

#include "RunningRoutes.h"
#include "ports/KeyboardProbe.h"
#include "ports/RouteStatus.h"
#include "keys/HotkeyConfig.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlo::cli {

// What the commands ask of the desktop, chosen by the executable beside the backends of `start`.
struct Desktop {
    std::function<std::unique_ptr<KeyboardProbe>()> makeKeyboardProbe;  // none: no keyboard is asked
    // The routes this session offers the hotkey and the paste; none, or null: nothing is said.
    std::function<std::unique_ptr<RouteReport>(const HotkeyConfig&)> probeRoutes;
    // What the running copy says of its routes; none: no copy is asked.
    std::function<app::RunningRoutes()> runningRoutes;
    // The warning for a hotkey just set that this session's start could not serve; none: never any.
    std::function<std::optional<std::string>(const HotkeyConfig&)> chosenHotkeyWarning;
};

// The process entry: prepares the standard streams, dispatches on the first argument and returns
// the exit status, which main() hands to the system: 0, or 1 when the command failed.
int run(int argc, char** argv, const Desktop& desktop = {});

// "Parlo 0.1.0: push-to-talk ..." up to the generated model list, then this system's own commands,
// without the final newline.
std::string usageText();
void printUsage();

}  // namespace parlo::cli
