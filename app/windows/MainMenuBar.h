#pragma once

#include <QMenuBar>

#include <functional>

namespace parlo::app {

// The application, Edit and Window menus, as a menu bar inside a window (Linux desktops have no
// global menu bar to hang them on). The Edit items act on the focused text field; Close closes
// the window that holds the bar. Main thread only.
struct MainMenuBar {
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    static QMenuBar* create(QWidget* window, const Actions& actions);
};

}  // namespace parlo::app
