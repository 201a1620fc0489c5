/*
 * Counts each request to show the welcome or settings window or to install the main menu, and
 * shows nothing.
 */
#pragma once

#include "windows/WindowCoordinator.h"

namespace parlo::test {

class FakeWindowCoordinator : public WindowCoordinator {
public:
    void showWelcome() override { ++welcomeShown; }
    void showSettings() override { ++settingsShown; }
    void installMainMenu() override { ++mainMenuInstalled; }
    int welcomeShown = 0;
    int settingsShown = 0;
    int mainMenuInstalled = 0;
};

}  // namespace parlo::test
