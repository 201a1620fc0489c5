/*
 * Keeps live global handlers in a map keyed by token and logs every install, removal and grab in
 * public vectors for tests to check. Monitors and grabs draw tokens from one counter that starts
 * at 1.
 */
#include "fakes/FakeKeyEventMonitor.h"

namespace parlo::test {

std::optional<KeyEventMonitor::Token> FakeKeyEventMonitor::addGlobalMonitor(std::uint64_t eventMask,
                                                                            GlobalHandler handler) {
    // A refused install records no mask and uses up no token.
    if (refuseInstall) return std::nullopt;
    installedMasks.push_back(eventMask);
    global_.emplace(next_, std::make_pair(eventMask, std::move(handler)));
    return next_++;
}

void FakeKeyEventMonitor::removeMonitor(Token token) {
    removed.push_back(token);
    global_.erase(token);
}

KeyEventMonitor::KeyGrab FakeKeyEventMonitor::grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    grabbed.emplace_back(keyCode, modifierFlags);
    // A refused grab is still listed in grabbed but gets no token and reports the key as held
    // elsewhere.
    if (refuseGrab) return {std::nullopt, true};
    grabTokens.push_back(next_);
    return {next_++, false};
}

void FakeKeyEventMonitor::emitGlobal(const KeyEvent& event) {
    auto handlers = global_;  // a handler may remove monitors while we deliver
    // Handlers run in token order, and each gets the event only if its mask shares a bit with the
    // mask of the event's kind.
    for (auto& [token, entry] : handlers)
        if (entry.first & KeyEvent::maskOf(event.type)) entry.second(event);
}

}  // namespace parlo::test
