#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ports/KeyEvent.h"
#include "ports/KeyEventMonitor.h"

namespace parlo {

// Watches the keyboard for one hotkey and reports when it goes down and up. Two kinds of hotkey: an
// ordinary key with optional required modifiers (ctrl+space), and a modifier key on its own (fn, the
// default), which keyboards report only as modifier-flag changes. Managers live in shared_ptrs so
// the monitors can hold them weakly; the owner calls stop() before dropping one, since destroying
// a manager does not remove its monitors.
class HotkeyManager : public std::enable_shared_from_this<HotkeyManager> {
public:
    using Token = KeyEventMonitor::Token;
    using AddGlobalMonitor = std::function<std::optional<Token>(std::uint64_t, KeyEventMonitor::GlobalHandler)>;
    using RemoveMonitor = std::function<void(Token)>;
    using GrabKey = std::function<KeyEventMonitor::KeyGrab(std::uint16_t keyCode, std::uint64_t modifiers)>;
    // Whether the session is locked: asked on the first key down of a press, never on repeats.
    using SessionLocked = std::function<bool()>;
    // Whether the key is down at the source now, ahead of the events delivered so far.
    using KeyDownNow = std::function<bool(std::uint16_t keyCode)>;

    // Key down, key up and modifier flags changed.
    static constexpr std::uint64_t eventMask = 0x1C00;
    // Only the device-independent modifier bits take part in matching.
    static constexpr std::uint64_t modifierBits = 0xFF0000;

    // `modifiers` is the required mask (HotkeyConfig::modifierFlags); 0 means none. A monitor
    // function left empty sees nothing. Without `sessionLocked` the session counts as never locked.
    static std::shared_ptr<HotkeyManager> create(std::uint16_t keyCode, std::uint64_t modifiers,
                                                 AddGlobalMonitor addGlobalMonitor = {},
                                                 RemoveMonitor removeMonitor = {}, GrabKey grabKey = {},
                                                 SessionLocked sessionLocked = {}, KeyDownNow keyDownNow = {});
    // The monitor functions of one monitor object, as the application hands it in (null: none).
    static std::shared_ptr<HotkeyManager> create(std::uint16_t keyCode, std::uint64_t modifiers,
                                                 std::shared_ptr<KeyEventMonitor> monitor,
                                                 SessionLocked sessionLocked = {});

    // Stores the callbacks, then installs the monitor. An ordinary key
    // is then grabbed, so only Parlo acts on it; when another client holds it, one warning line
    // names it and the key is still observed. Modifier-only hotkeys are never grabbed.
    void start(std::function<void()> onKeyDown, std::function<void()> onKeyUp);
    // Removes the installed monitor, then gives the grab back.
    void stop();

    // Modifier keys that work as hotkeys on their own (Caps Lock is not one of them).
    static bool isModifierOnlyKey(std::uint16_t keyCode);

    std::uint16_t keyCode() const { return keyCode_; }
    std::uint64_t requiredModifiers() const { return requiredModifiers_; }
    bool isModifierPressed() const { return modifierPressed_; }
    // The key is down now, whether or not its press was acted on: while an ordinary hotkey is down
    // its grab sends every key to this process, a synthetic paste included.
    bool isKeyHeld() const { return keyHeld_ || modifierPressed_ || pressIgnored_; }
    // The same, and also when the source already has a press whose event is still on its way:
    // asks the source, so ask right before a keystroke rather than per event.
    bool isKeyDown() const;
    // Presses of the key seen so far, each counted once however long it is held.
    std::uint64_t pressCount() const { return pressCount_; }
    // Runs `callback` once, on the thread the key events arrive on, as soon as the key is up (at
    // once when it is up already, and at stop(): a stopped manager holds nothing back). A press
    // the source has but not yet reported counts as down.
    void whenReleased(std::function<void()> callback);
    bool hasGlobalMonitor() const { return globalMonitor_.has_value(); }
    bool hasKeyGrab() const { return keyGrab_.has_value(); }

private:
    struct Private {};

public:
    HotkeyManager(Private, std::uint16_t keyCode, std::uint64_t modifiers, AddGlobalMonitor addGlobalMonitor,
                  RemoveMonitor removeMonitor, GrabKey grabKey, SessionLocked sessionLocked, KeyDownNow keyDownNow);

private:
    void handle(const KeyEvent& event);
    void handleEvent(const KeyEvent& event);
    bool modifiersPass(std::uint64_t eventFlags) const;
    bool pressAllowed() const;

    std::optional<Token> globalMonitor_;
    const std::uint16_t keyCode_;
    const std::uint64_t requiredModifiers_;
    const AddGlobalMonitor addGlobalMonitor_;
    const RemoveMonitor removeMonitor_;
    const GrabKey grabKey_;
    const SessionLocked sessionLocked_;
    const KeyDownNow keyDownNow_;
    std::optional<Token> keyGrab_;
    std::function<void()> onKeyDown_;
    std::function<void()> onKeyUp_;
    bool modifierPressed_ = false;
    // A press that began while the session was locked: its repeats and release are ignored too.
    bool pressIgnored_ = false;
    bool keyHeld_ = false;
    std::uint64_t pressCount_ = 0;
    std::vector<std::function<void()>> releaseWaiters_;
    void releaseWaitersIfUp();
};

}  // namespace parlo
