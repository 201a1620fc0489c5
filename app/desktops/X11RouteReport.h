#pragma once

#include "ports/RouteStatus.h"

namespace parlo::app {

// Once the display answers, the X11 key grab serves any hotkey and XTEST's keys paste from the
// clipboard.
class X11RouteReport : public RouteReport {
public:
    explicit X11RouteReport(bool display) : display_(display) {}
    RouteStatus hotkeyRoute() override;
    RouteStatus pasteRoute() override;

private:
    bool display_;
};

}  // namespace parlo::app
