#include "CommandLine.h"
#include "DesktopBackends.h"

int main(int argc, char** argv) {
    return parlo::cli::run(argc, argv, {.makeKeyboardProbe = parlo::app::DesktopBackends::makeKeyboardProbe,
                                        .probeRoutes = parlo::app::DesktopBackends::probeRoutes});
}
