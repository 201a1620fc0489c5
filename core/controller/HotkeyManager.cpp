/*
 * Turns the events of one hotkey (a key plus required modifiers) into onKeyDown and onKeyUp calls.
 * create() wraps a KeyEventMonitor, or bare functions, so that every monitoring function is
 * callable. start() then adds a global monitor whose handler feeds handle(), and grabs ordinary
 * keys, while stop() removes both and clears the press state. Modifier-only keys are followed
 * through alternating flagsChanged events, other keys through keyDown and keyUp. A press made
 * while the session is locked is ignored together with its release, and callbacks given to
 * whenReleased() run once the key is up, after an event or at stop().
 */
#include "controller/HotkeyManager.h"

#include <string>
#include <utility>
#include <vector>

#include "keys/HotkeyConfig.h"
#include "keys/KeyCodes.h"
#include "ports/WeakCallback.h"
#include "text/Diagnostics.h"

namespace parlo {

// Empty functions are replaced, so start() and stop() can call them without checking.
// sessionLocked and keyDownNow stay empty and are tested where they are used.
std::shared_ptr<HotkeyManager> HotkeyManager::create(std::uint16_t keyCode, std::uint64_t modifiers,
                                                     AddGlobalMonitor addGlobalMonitor, RemoveMonitor removeMonitor,
                                                     GrabKey grabKey, SessionLocked sessionLocked,
                                                     KeyDownNow keyDownNow) {
    // A function left empty means that part of the monitoring is not available: nothing is seen.
    if (!addGlobalMonitor) addGlobalMonitor = [](std::uint64_t, KeyEventMonitor::GlobalHandler) { return std::optional<Token>(); };
    if (!removeMonitor) removeMonitor = [](Token) {};
    if (!grabKey) grabKey = [](std::uint16_t, std::uint64_t) { return KeyEventMonitor::KeyGrab{}; };
    return std::make_shared<HotkeyManager>(Private{}, keyCode, modifiers, std::move(addGlobalMonitor),
                                           std::move(removeMonitor), std::move(grabKey), std::move(sessionLocked),
                                           std::move(keyDownNow));
}

std::shared_ptr<HotkeyManager> HotkeyManager::create(std::uint16_t keyCode, std::uint64_t modifiers,
                                                     std::shared_ptr<KeyEventMonitor> monitor,
                                                     SessionLocked sessionLocked) {
    if (!monitor) return create(keyCode, modifiers, {}, {}, {}, std::move(sessionLocked));
    return create(
        keyCode, modifiers,
        [monitor, keyCode, modifiers](std::uint64_t mask, KeyEventMonitor::GlobalHandler handler) {
            return monitor->addHotkeyMonitor(keyCode, modifiers, mask, std::move(handler));
        },
        [monitor](Token token) { monitor->removeMonitor(token); },
        [monitor](std::uint16_t code, std::uint64_t flags) { return monitor->grabKey(code, flags); },
        std::move(sessionLocked), [monitor](std::uint16_t code) { return monitor->keyDownNow(code); });
}

HotkeyManager::HotkeyManager(Private, std::uint16_t keyCode, std::uint64_t modifiers,
                             AddGlobalMonitor addGlobalMonitor, RemoveMonitor removeMonitor, GrabKey grabKey,
                             SessionLocked sessionLocked, KeyDownNow keyDownNow)
    : keyCode_(keyCode),
      requiredModifiers_(modifiers),
      addGlobalMonitor_(std::move(addGlobalMonitor)),
      removeMonitor_(std::move(removeMonitor)),
      grabKey_(std::move(grabKey)),
      sessionLocked_(std::move(sessionLocked)),
      keyDownNow_(std::move(keyDownNow)) {}

// The callbacks are stored before the monitor exists, so the first event already finds them. The
// handler holds this manager only through weak_from_this(), which needs the manager to be owned by
// a shared_ptr, as create() makes it.
void HotkeyManager::start(std::function<void()> onKeyDown, std::function<void()> onKeyUp) {
    onKeyDown_ = std::move(onKeyDown);
    onKeyUp_ = std::move(onKeyUp);
    globalMonitor_ = addGlobalMonitor_(eventMask, weakCallback(weak_from_this(), [](HotkeyManager& self,
                                                                                     const KeyEvent& event) {
                                           self.handle(event);
                                       }));

    // A hotkey with an unknown modifier name never fires, so it takes nothing from anyone.
    if (isModifierOnlyKey(keyCode_) || keyCode_ == KeyCodes::capsLock || (requiredModifiers_ & ~modifierBits) != 0 ||
        !grabKey_)
        return;
    // The token is kept even when the grab is refused, so stop() still removes it.
    const KeyEventMonitor::KeyGrab grab = grabKey_(keyCode_, requiredModifiers_);
    keyGrab_ = grab.token;
    if (grab.refused) {
        const auto names = HotkeyConfig::withFlags(keyCode_, requiredModifiers_).modifiers;
        Diagnostics::warn("another application holds " + KeyCodes::describe(keyCode_, names) +
                          "; Parlo still sees it, but so does the application in front");
    }
}

// Clearing the held and ignored state means a key held across stop() and start() starts fresh.
// globalMonitor_ is reset first, so isKeyDown() is false and every waiter runs here.
void HotkeyManager::stop() {
    if (globalMonitor_) removeMonitor_(*globalMonitor_);
    if (keyGrab_) removeMonitor_(*keyGrab_);
    globalMonitor_.reset();
    keyGrab_.reset();
    keyHeld_ = modifierPressed_ = pressIgnored_ = false;
    releaseWaitersIfUp();
}

bool HotkeyManager::isKeyDown() const {
    // A stopped manager holds nothing back.
    return isKeyHeld() || (globalMonitor_ && keyDownNow_ && keyDownNow_(keyCode_));
}

// Runs the callback at once when the key is already up, otherwise at the next event or stop() that
// finds it up.
void HotkeyManager::whenReleased(std::function<void()> callback) {
    if (!callback) return;
    if (!isKeyDown()) return callback();
    releaseWaiters_.push_back(std::move(callback));
}

// Taken out first: a waiter may ask again, for a key pressed anew meanwhile.
void HotkeyManager::releaseWaitersIfUp() {
    if (releaseWaiters_.empty() || isKeyDown()) return;
    // If a waiter calls whenReleased() again, its callback goes to the new, empty list and is not
    // lost in this loop.
    for (auto& waiter : std::exchange(releaseWaiters_, {})) waiter();
}

bool HotkeyManager::pressAllowed() const { return !sessionLocked_ || !sessionLocked_(); }

// Codes 54 through 63 other than 57 count as modifier-only. For example, 58 does and 57 does not.
bool HotkeyManager::isModifierOnlyKey(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63 && keyCode != 57; }

// Extra modifiers held down do not matter. With required 0x2, flags 0x6 pass because 0x6 & 0x2
// gives 0x2, while flags 0x4 fail.
bool HotkeyManager::modifiersPass(std::uint64_t eventFlags) const {
    // A mask with bits outside the modifier byte (an unknown modifier name) can never pass.
    return requiredModifiers_ == 0 || (eventFlags & requiredModifiers_ & modifierBits) == requiredModifiers_;
}

void HotkeyManager::handle(const KeyEvent& event) {
    handleEvent(event);
    releaseWaitersIfUp();
}

void HotkeyManager::handleEvent(const KeyEvent& event) {
    if (isModifierOnlyKey(keyCode_)) {
        // The event's own flag state is not read: presses and releases of the key alternate.
        if (event.type != KeyEvent::Type::flagsChanged || event.keyCode != keyCode_) return;
        // Swallows the release that follows a press made while the session was locked, so that
        // press gives neither a down nor an up.
        if (std::exchange(pressIgnored_, false)) return;  // the release of a press made while locked
        if (modifierPressed_) {
            modifierPressed_ = false;
            if (onKeyUp_) onKeyUp_();
        } else if (modifiersPass(event.modifierFlags)) {
            // Counts every press that meets the modifiers, including one ignored because the
            // session is locked.
            ++pressCount_;
            pressIgnored_ = !pressAllowed();
            modifierPressed_ = !pressIgnored_;
            if (modifierPressed_ && onKeyDown_) onKeyDown_();
        }
        return;
    }
    if (event.keyCode != keyCode_) return;
    // The release ends the grab whatever modifiers are still down.
    if (event.type == KeyEvent::Type::keyUp) keyHeld_ = false;
    if (!modifiersPass(event.modifierFlags)) return;
    if (event.type == KeyEvent::Type::keyDown) {
        keyHeld_ = true;
        // Auto-repeats are not new presses, so a long hold counts once.
        if (!event.isRepeat) ++pressCount_;
        // Only the first key down of a press asks; its repeats follow its answer.
        if (!event.isRepeat) pressIgnored_ = !pressAllowed();
        // Auto-repeats call onKeyDown_ again unless their press was ignored.
        if (!pressIgnored_ && onKeyDown_) onKeyDown_();
    } else if (event.type == KeyEvent::Type::keyUp) {
        // Resets the ignore flag so the next press asks the lock state afresh.
        const bool ignored = std::exchange(pressIgnored_, false);
        if (!ignored && onKeyUp_) onKeyUp_();
    }
}

}  // namespace parlo
