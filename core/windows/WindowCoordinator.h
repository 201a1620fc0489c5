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

// Until the windows exist: says so, so that a first launch can still be finished from the command
// line (the welcome is then completed by setting the user default by hand).
class TextOnlyWindowCoordinator : public WindowCoordinator {
public:
    void showWelcome() override;
    void showSettings() override;
};

}  // namespace parlo
