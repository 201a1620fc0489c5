#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "ports/KeyEventMonitor.h"

namespace parlo {

// The hotkey as another program reports it: a compositor's key binding runs `parlo ptt press` and
// `parlo ptt release`, and this monitor turns them into the configured hotkey's own key events, so
// the hotkey logic (hold and toggle modes, the locked session) treats them like the keyboard. The
// first hotkey the logic watches is the one pressed; a press while held and a release without a
// press do nothing, so a modifier-only hotkey, whose presses and releases alternate, cannot get out
// of step.
// `toggle` is for desktops whose shortcuts fire on press only: each call starts or ends a take,
// whether the hotkey is set to hold or to toggle. Main thread.
class PushToTalkKeyMonitor : public KeyEventMonitor {
public:
    // A hotkey as the hotkey logic watches it.
    struct Hotkey {
        std::uint16_t keyCode = 0;
        std::uint64_t modifierFlags = 0;
    };
    // Whether the hotkey is set to toggle (a press starts a take, the next ends it); none: hold.
    using ToggleMode = std::function<bool()>;
    void setToggleMode(ToggleMode toggleMode) { toggleMode_ = std::move(toggleMode); }

    void press();
    void release();
    // Starts a take, or ends the one running: in hold mode the first call holds the key down and
    // the next lets it go; in toggle mode each call is one full press.
    void toggle();
    bool isHeld() const { return held_.has_value(); }
    // The hotkey a press presses now: the first hotkey monitor still installed.
    std::optional<Hotkey> hotkey() const;
    // Whether any call has arrived: then some key of the compositor runs `parlo ptt`.
    bool wasCalled() const { return called_; }

    std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) override;
    std::optional<Token> addHotkeyMonitor(std::uint16_t keyCode, std::uint64_t modifierFlags, std::uint64_t eventMask,
                                          GlobalHandler handler) override;
    void removeMonitor(Token token) override;

private:
    void deliver(const KeyEvent& event);

    ToggleMode toggleMode_;
    std::optional<Hotkey> held_;  // the hotkey pressed, released as it was even if the setting changed
    std::map<Token, std::pair<std::uint64_t, GlobalHandler>> handlers_;
    std::map<Token, Hotkey> hotkeys_;
    Token next_ = 1;
    bool called_ = false;
};

}  // namespace parlo
