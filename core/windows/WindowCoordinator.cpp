/*
 * Stands in for the windows where none exist: showWelcome prints the shell commands that mark the
 * welcome completed in Parlo.conf, and showSettings prints that settings are unavailable.
 */
#include "windows/WindowCoordinator.h"

#include <cstdio>

namespace parlo {

void TextOnlyWindowCoordinator::showWelcome() {
    std::puts("Welcome window is not available in this build yet");
    std::puts("To finish the first-time setup, mark the welcome as completed and start Parlo again:");
    std::puts("  mkdir -p ~/.config/Parlo && printf '[General]\\nwelcomeCompleted=true\\n' > ~/.config/Parlo/Parlo.conf");
}

void TextOnlyWindowCoordinator::showSettings() { std::puts("Settings window is not available in this build yet"); }

}  // namespace parlo
