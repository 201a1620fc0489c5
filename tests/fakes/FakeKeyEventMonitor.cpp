#include "fakes/FakeKeyEventMonitor.h"

namespace parlo::test {

std::optional<KeyEventMonitor::Token> FakeKeyEventMonitor::addGlobalMonitor(std::uint64_t eventMask,
                                                                            GlobalHandler handler) {
    if (refuseInstall) return std::nullopt;
    installedMasks.push_back(eventMask);
    global_.emplace(next_, std::make_pair(eventMask, std::move(handler)));
    return next_++;
}

std::optional<KeyEventMonitor::Token> FakeKeyEventMonitor::addLocalMonitor(std::uint64_t eventMask,
                                                                           LocalHandler handler) {
    if (refuseInstall) return std::nullopt;
    installedMasks.push_back(eventMask);
    local_.emplace(next_, std::make_pair(eventMask, std::move(handler)));
    return next_++;
}

void FakeKeyEventMonitor::removeMonitor(Token token) {
    removed.push_back(token);
    global_.erase(token);
    local_.erase(token);
}

KeyEventMonitor::KeyGrab FakeKeyEventMonitor::grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    grabbed.emplace_back(keyCode, modifierFlags);
    if (refuseGrab) return {std::nullopt, true};
    grabTokens.push_back(next_);
    return {next_++, false};
}

void FakeKeyEventMonitor::emitGlobal(const KeyEvent& event) {
    auto handlers = global_;  // a handler may remove monitors while we deliver
    for (auto& [token, entry] : handlers)
        if (entry.first & KeyEvent::maskOf(event.type)) entry.second(event);
}

std::vector<std::optional<KeyEvent>> FakeKeyEventMonitor::emitLocal(const KeyEvent& event) {
    std::vector<std::optional<KeyEvent>> passed;
    auto handlers = local_;
    for (auto& [token, entry] : handlers)
        if (entry.first & KeyEvent::maskOf(event.type)) passed.push_back(entry.second(event));
    return passed;
}

}  // namespace parlo::test
