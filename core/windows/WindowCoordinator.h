#pragma once

#include "config/Config.h"

#include <functional>

namespace parlo {

// Opens the settings and welcome windows and carries the six callbacks through which the windows
// reach the running application. The application controller fills the callbacks at launch; each
// holds the controller weakly. Main thread only.
class WindowCoordinator {
public:
    std::function<bool()> canCheckForUpdates;
    std::function<void()> checkForUpdates;
    std::function<void(const Config&)> applyConfig;
    std::function<void(bool paused)> setShortcutPaused;
    std::function<void()> permissionsReady;
    std::function<void()> welcomeClosed;

    virtual ~WindowCoordinator() = default;
    virtual void showWelcome() = 0;
    virtual void showSettings() = 0;
    virtual void installMainMenu() {}
};

}  // namespace parlo
