#include "CommandLine.h"
#include "DesktopBackends.h"
#include "RunningRoutes.h"

int main(int argc, char** argv) {
    return parlo::cli::run(argc, argv,
                           {.makeKeyboardProbe = parlo::app::DesktopBackends::makeKeyboardProbe,
                            .probeRoutes = parlo::app::DesktopBackends::probeRoutes,
                            .runningRoutes = parlo::app::RunningRoutes::ask,
                            .chosenHotkeyWarning = parlo::app::DesktopBackends::chosenHotkeyWarning});
}
