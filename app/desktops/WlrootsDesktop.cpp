#include "WlrootsDesktop.h"

#include "wayland/WaylandKeystrokeSender.h"

namespace parlo::app {

void WlrootsDesktop::addPasteKeys(DesktopParts& parts, WaylandRouteReport::Facts& facts, const std::string&,
                                  bool, PasteShortcut pasteShortcut) {
    parts.insertion.keystrokeSender = WaylandKeystrokeSender::create(session_, std::move(pasteShortcut));
    facts.virtualKeyboard = parts.insertion.keystrokeSender != nullptr;
}

}  // namespace parlo::app
