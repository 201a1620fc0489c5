// The full program, in the private library the `parlo` executable loads for every command but
// `parlo ptt`: Qt, the desktop backends and the rest load only where they are needed.
#include "CommandLine.h"
#include "DesktopBackends.h"
#include "RunningRoutes.h"

extern "C" int parlo_main(int argc, char** argv) {
    return parlo::cli::run(argc, argv,
                           {.makeKeyboardProbe = parlo::app::DesktopBackends::makeKeyboardProbe,
                            .probeRoutes = parlo::app::DesktopBackends::probeRoutes,
                            .runningRoutes = parlo::app::RunningRoutes::ask,
                            .chosenHotkeyWarning = parlo::app::DesktopBackends::chosenHotkeyWarning});
}
