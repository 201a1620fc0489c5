#pragma once

#include "Desktop.h"
#include "ports/PasteShortcut.h"
#include "wayland/WaylandRouteReport.h"

#include <memory>

namespace parlo {
class EvdevKeyEventMonitor;
class WaylandSession;
}  // namespace parlo

namespace parlo::app {

class DesktopShortcutRoute;

// What every Wayland session shares, on the one connection to the compositor kept from the choice
// on: the data-control clipboard and primary selection (or, on GNOME, the X clipboard it bridges),
// the hotkey through the keyboard devices or, where none is readable, the desktop's shortcut
// portal, the lock check, the route report and the end when the compositor goes away. How the
// paste keys are pressed is each kind's own.
class WaylandDesktop : public Desktop {
public:
    // `session` is null when no compositor answered.
    explicit WaylandDesktop(std::shared_ptr<WaylandSession> session);
    ~WaylandDesktop() override;

    std::optional<std::string> startError() const override;
    const char* windowPlatform() const override { return "wayland"; }
    DesktopParts build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) override;
    void endWithDisplay(std::function<void()> cleanUp) override;
    std::unique_ptr<RouteReport> probeRoutes(const HotkeyConfig& hotkey) override;
    std::optional<std::string> chosenHotkeyWarning(const HotkeyConfig& hotkey) override;

    // The start's line on the routes: `desktopShortcut` where the desktop's shortcut portal is asked,
    // `pasteConsent` where the paste keys wait for the desktop's consent, `clipboardRoute` the
    // clipboard beside the portal's (empty: none).
    static std::string startLineOf(RouteReport& routes, bool desktopShortcut, bool pasteConsent,
                                   const std::string& clipboardRoute);

protected:
    // The focused application's paste key, asked at each paste.
    using PasteShortcut = std::function<parlo::PasteShortcut()>;
    // Adds the paste keys to `parts` (with the consent they wait for, if any) and what they report
    // to `facts`; `clipboardRoute` is the clipboard found (empty: none), `dataControl` whether it is
    // the compositor's own.
    virtual void addPasteKeys(DesktopParts& parts, WaylandRouteReport::Facts& facts, const std::string& clipboardRoute,
                              bool dataControl, PasteShortcut pasteShortcut) = 0;

    // Whether the keyboard devices are read (then Parlo's own hotkey is the one that fires). After build().
    bool readsKeyboards() const { return shortcut_ == nullptr; }
    // The desktop's shortcut portal as the hotkey's route; null where the keyboard devices are read.
    const DesktopShortcutRoute* shortcutRoute() const { return shortcut_.get(); }

    std::shared_ptr<WaylandSession> session_;

private:
    void addKeyRoutes(DesktopParts& parts, WaylandRouteReport::Facts& facts, MainQueue& mainQueue);

    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<EvdevKeyEventMonitor> evdev_;
    std::unique_ptr<DesktopShortcutRoute> shortcut_;
};

}  // namespace parlo::app
