#pragma once

#include "WaylandDesktop.h"

namespace parlo::app {

// A compositor that offers a virtual keyboard (sway and the other wlroots compositors): the paste
// keys are pressed through it, with no consent to ask.
class WlrootsDesktop : public WaylandDesktop {
public:
    using WaylandDesktop::WaylandDesktop;

    DesktopParts build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) override;

protected:
    void addPasteKeys(DesktopParts& parts, WaylandRouteReport::Facts& facts, const std::string& clipboardRoute,
                      bool dataControl, PasteShortcut pasteShortcut) override;
};

}  // namespace parlo::app
