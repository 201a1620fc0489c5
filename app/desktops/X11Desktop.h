#pragma once

#include "Desktop.h"

namespace parlo {
class X11Connection;
}

namespace parlo::app {

// An X11 session, or XWayland where the user asked for X11: the key grab and XInput's raw keys,
// the X clipboard and XTEST's keys, all the main thread's work on one connection kept from the
// start check on.
class X11Desktop : public Desktop {
public:
    // `underWayland`: X clients, and so our keys and pastes, run under XWayland.
    explicit X11Desktop(bool underWayland);
    ~X11Desktop() override;

    std::optional<std::string> startError() const override;
    const char* windowPlatform() const override { return "xcb"; }
    void sayBeforeStart() override;
    DesktopParts build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) override;
    void endWithDisplay(std::function<void()> cleanUp) override;
    std::unique_ptr<RouteReport> probeRoutes(const HotkeyConfig& hotkey) override;

private:
    std::shared_ptr<X11Connection> display_;
    bool underWayland_;
};

}  // namespace parlo::app
