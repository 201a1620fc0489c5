#pragma once

#include <functional>

namespace parlo::app {

// Ends `parlo start` cleanly when the X server goes away. Qt's X11 platform ends the process with
// exit() once its connection breaks, and Xlib's default does the same on whichever thread noticed:
// either runs the static destructors while other threads still work and windows still paint into
// the dead connection. Instead the main thread runs `cleanUp` once (the recorder torn down, an
// unfinished take removed, the instance lock released), one line goes to standard error and the
// process ends with status 1 without running destructors.
class DisplayLoss {
public:
    // Main thread, after the QApplication exists (Qt installs its own Xlib handler when it connects).
    static void install(std::function<void()> cleanUp);
};

}  // namespace parlo::app
