#pragma once

#include "menubar/IconDrawing.h"
#include "menubar/StatusImage.h"
#include "menubar/StatusMenuItem.h"

#include <functional>
#include <memory>
#include <string>

namespace parlo {

// The status item on the desktop, as StatusBarController drives it. The application implements it
// with its tray; every call comes on the main thread.
class StatusItemView {
public:
    virtual ~StatusItemView() = default;

    // Draws the icon now in the desktop's colour for panel text. May answer null when it cannot draw.
    virtual std::shared_ptr<const StatusImage> draw(const IconDrawing& drawing) = 0;
    // Shows an image that draw() made.
    virtual void setImage(std::shared_ptr<const StatusImage> image) = 0;
    // Replaces the whole menu.
    virtual void setMenu(const StatusMenu& menu) = 0;
    // Changes the title of the current menu's first item without rebuilding the menu.
    virtual void setFirstItemTitle(const std::string& title) = 0;
    // `handler` runs when the desktop's colours change, so that the icon is drawn again.
    virtual void setAppearanceChangedHandler(std::function<void()> handler) = 0;
};

}  // namespace parlo
