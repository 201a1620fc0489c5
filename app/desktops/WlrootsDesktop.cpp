#include "WlrootsDesktop.h"

#include "wayland/WaylandKeystrokeSender.h"

#include <cstdlib>

namespace parlo::app {

DesktopParts WlrootsDesktop::build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) {
    DesktopParts parts = WaylandDesktop::build(mainQueue, pttReceiver);
    // Without a readable keyboard only a key bound in the compositor's configuration reaches Parlo,
    // and only where `parlo ptt` can reach this copy.
    if (!readsKeyboards() && pttReceiver)
        parts.compositorBinding = CompositorBinding::of(std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("SWAYSOCK"));
    return parts;
}

void WlrootsDesktop::addPasteKeys(DesktopParts& parts, WaylandRouteReport::Facts& facts, const std::string&,
                                  bool, PasteShortcut pasteShortcut) {
    parts.insertion.keystrokeSender = WaylandKeystrokeSender::create(session_, std::move(pasteShortcut));
    facts.virtualKeyboard = parts.insertion.keystrokeSender != nullptr;
}

}  // namespace parlo::app
