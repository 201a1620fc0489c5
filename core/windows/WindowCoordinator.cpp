#include "windows/WindowCoordinator.h"

#include <cstdio>

namespace parlo {

void TextOnlyWindowCoordinator::showWelcome() { std::puts("Welcome window is not available in this build yet"); }

void TextOnlyWindowCoordinator::showSettings() { std::puts("Settings window is not available in this build yet"); }

}  // namespace parlo
