#pragma once

#include "PortalRemoteDesktop.h"
#include "WaylandDesktop.h"

namespace parlo::app {

// A Wayland desktop that presses keys for others only through its RemoteDesktop portal, after the
// user's consent (GNOME, KDE): asked as listening starts, so no dictation waits for it. Without a
// data-control clipboard the desktop's clipboard comes with the keys, where its portal has one.
class PortalDesktop : public WaylandDesktop {
public:
    using WaylandDesktop::WaylandDesktop;
    ~PortalDesktop() override;

    // Adds, where the desktop has no shortcut portal, the welcome's button that creates GNOME's own
    // custom shortcut running `parlo ptt toggle`.
    DesktopParts build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) override;

protected:
    void addPasteKeys(DesktopParts& parts, WaylandRouteReport::Facts& facts, const std::string& clipboardRoute,
                      bool dataControl, PasteShortcut pasteShortcut) override;

private:
    void stateChanged(PortalRemoteDesktop::State state, bool noClipboardBeside);

    std::shared_ptr<PortalRemoteDesktop> remoteDesktop_;
    std::function<void()> consentChanged_;
};

}  // namespace parlo::app
