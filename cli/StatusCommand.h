#pragma once

namespace parlo {
class KeyboardProbe;
}

namespace parlo::cli {

// `parlo status`: the configuration and whether the model and the engine are in place. `keyboard`
// says whether an fn hotkey can fire; none: nothing is said about it.
void cmdStatus(KeyboardProbe* keyboard);

}  // namespace parlo::cli
