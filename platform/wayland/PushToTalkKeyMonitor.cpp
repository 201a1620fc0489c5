#include "PushToTalkKeyMonitor.h"

#include <utility>
#include <vector>

#include "controller/HotkeyManager.h"

namespace parlo {

namespace {

KeyEvent eventFor(const PushToTalkKeyMonitor::Hotkey& hotkey, bool down) {
    KeyEvent event;
    event.keyCode = hotkey.keyCode;
    event.modifierFlags = hotkey.modifierFlags;
    // A modifier key on its own is reported as a flags change, as a keyboard reports it.
    if (HotkeyManager::isModifierOnlyKey(hotkey.keyCode))
        event.type = KeyEvent::Type::flagsChanged;
    else
        event.type = down ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    return event;
}

}  // namespace

void PushToTalkKeyMonitor::press() {
    called_ = true;
    if (held_) return;
    held_ = hotkey();
    if (held_) deliver(eventFor(*held_, true));
}

void PushToTalkKeyMonitor::release() {
    called_ = true;
    if (!held_) return;
    const Hotkey hotkey = *std::exchange(held_, std::nullopt);
    deliver(eventFor(hotkey, false));
}

void PushToTalkKeyMonitor::toggle() {
    // A full press in hold mode would start and end the take at once, with nothing recorded.
    if (!(toggleMode_ && toggleMode_())) {
        if (held_) release();
        else press();
        return;
    }
    press();
    release();
}

std::optional<KeyEventMonitor::Token> PushToTalkKeyMonitor::addGlobalMonitor(std::uint64_t eventMask,
                                                                             GlobalHandler handler) {
    const Token token = next_++;
    handlers_.emplace(token, std::pair{eventMask, std::move(handler)});
    return token;
}

std::optional<KeyEventMonitor::Token> PushToTalkKeyMonitor::addHotkeyMonitor(std::uint16_t keyCode,
                                                                             std::uint64_t modifierFlags,
                                                                             std::uint64_t eventMask,
                                                                             GlobalHandler handler) {
    const auto token = addGlobalMonitor(eventMask, std::move(handler));
    hotkeys_.emplace(*token, Hotkey{keyCode, modifierFlags});
    return token;
}

std::optional<PushToTalkKeyMonitor::Hotkey> PushToTalkKeyMonitor::hotkey() const {
    if (hotkeys_.empty()) return std::nullopt;
    return hotkeys_.begin()->second;
}

void PushToTalkKeyMonitor::removeMonitor(Token token) {
    handlers_.erase(token);
    hotkeys_.erase(token);
}

void PushToTalkKeyMonitor::deliver(const KeyEvent& event) {
    // A handler may add or remove monitors (a hotkey change): call a copy.
    std::vector<GlobalHandler> handlers;
    for (const auto& [token, entry] : handlers_)
        if (entry.first & KeyEvent::maskOf(event.type)) handlers.push_back(entry.second);
    for (const auto& handler : handlers) handler(event);
}

}  // namespace parlo
