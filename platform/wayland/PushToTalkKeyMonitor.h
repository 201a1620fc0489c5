#pragma once

#include <functional>
#include <map>
#include <optional>

#include "keys/HotkeyConfig.h"
#include "ports/KeyEventMonitor.h"

namespace parlo {

// The hotkey as another program reports it: a compositor's key binding runs `parlo ptt press` and
// `parlo ptt release`, and this monitor turns them into the configured hotkey's own key events, so
// the hotkey logic (hold and toggle modes, the locked session) treats them like the keyboard. The
// first configured hotkey is the one pressed; a press while held and a release without a press do
// nothing, so a modifier-only hotkey, whose presses and releases alternate, cannot get out of step.
// Main thread.
class PushToTalkKeyMonitor : public KeyEventMonitor {
public:
    // The hotkey to press, asked at each press; absent: nothing to press.
    using CurrentHotkey = std::function<std::optional<HotkeyConfig>()>;

    explicit PushToTalkKeyMonitor(CurrentHotkey hotkey = {}) : hotkey_(std::move(hotkey)) {}
    void setCurrentHotkey(CurrentHotkey hotkey) { hotkey_ = std::move(hotkey); }

    void press();
    void release();
    // One full press, for desktops whose shortcuts fire on press only.
    void toggle();
    bool isHeld() const { return held_.has_value(); }

    std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) override;
    void removeMonitor(Token token) override;

private:
    void deliver(const KeyEvent& event);

    CurrentHotkey hotkey_;
    std::optional<HotkeyConfig> held_;  // the hotkey pressed, released as it was even if the setting changed
    std::map<Token, std::pair<std::uint64_t, GlobalHandler>> handlers_;
    Token next_ = 1;
};

}  // namespace parlo
