#include "controller/HotkeyManager.h"

#include <utility>

#include "platform/WeakCallback.h"

namespace parlo {

std::shared_ptr<HotkeyManager> HotkeyManager::create(std::uint16_t keyCode, std::uint64_t modifiers,
                                                     AddGlobalMonitor addGlobalMonitor,
                                                     AddLocalMonitor addLocalMonitor, RemoveMonitor removeMonitor) {
    if (!addGlobalMonitor || !addLocalMonitor || !removeMonitor) {
        auto platform = KeyEventMonitor::shared();
        if (!addGlobalMonitor) {
            addGlobalMonitor = [platform](std::uint64_t mask, KeyEventMonitor::GlobalHandler handler) {
                return platform ? platform->addGlobalMonitor(mask, std::move(handler)) : std::nullopt;
            };
        }
        if (!addLocalMonitor) {
            addLocalMonitor = [platform](std::uint64_t mask, KeyEventMonitor::LocalHandler handler) {
                return platform ? platform->addLocalMonitor(mask, std::move(handler)) : std::nullopt;
            };
        }
        if (!removeMonitor) {
            removeMonitor = [platform](Token token) {
                if (platform) platform->removeMonitor(token);
            };
        }
    }
    return std::make_shared<HotkeyManager>(Private{}, keyCode, modifiers, std::move(addGlobalMonitor),
                                           std::move(addLocalMonitor), std::move(removeMonitor));
}

std::shared_ptr<HotkeyManager> HotkeyManager::create(std::uint16_t keyCode, std::uint64_t modifiers,
                                                     std::shared_ptr<KeyEventMonitor> monitor) {
    if (!monitor) return create(keyCode, modifiers);
    return create(
        keyCode, modifiers,
        [monitor](std::uint64_t mask, KeyEventMonitor::GlobalHandler handler) {
            return monitor->addGlobalMonitor(mask, std::move(handler));
        },
        [monitor](std::uint64_t mask, KeyEventMonitor::LocalHandler handler) {
            return monitor->addLocalMonitor(mask, std::move(handler));
        },
        [monitor](Token token) { monitor->removeMonitor(token); });
}

HotkeyManager::HotkeyManager(Private, std::uint16_t keyCode, std::uint64_t modifiers,
                             AddGlobalMonitor addGlobalMonitor, AddLocalMonitor addLocalMonitor,
                             RemoveMonitor removeMonitor)
    : keyCode_(keyCode),
      requiredModifiers_(modifiers),
      addGlobalMonitor_(std::move(addGlobalMonitor)),
      addLocalMonitor_(std::move(addLocalMonitor)),
      removeMonitor_(std::move(removeMonitor)) {}

void HotkeyManager::start(std::function<void()> onKeyDown, std::function<void()> onKeyUp) {
    onKeyDown_ = std::move(onKeyDown);
    onKeyUp_ = std::move(onKeyUp);
    globalMonitor_ = addGlobalMonitor_(eventMask, weakCallback(weak_from_this(), [](HotkeyManager& self,
                                                                                     const KeyEvent& event) {
                                           self.handle(event);
                                       }));
    // The local monitor passes the event on unchanged, so this application's own window still gets it.
    // Once the manager is gone it must still pass the event on, hence no weakCallback default here.
    auto weak = weak_from_this();
    localMonitor_ = addLocalMonitor_(eventMask, [weak](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (auto self = weak.lock()) self->handle(event);
        return event;
    });
}

void HotkeyManager::stop() {
    if (globalMonitor_) removeMonitor_(*globalMonitor_);
    if (localMonitor_) removeMonitor_(*localMonitor_);
    globalMonitor_.reset();
    localMonitor_.reset();
}

bool HotkeyManager::isModifierOnlyKey(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63 && keyCode != 57; }

bool HotkeyManager::modifiersPass(std::uint64_t eventFlags) const {
    // A mask with bits outside the modifier byte (an unknown modifier name) can never pass.
    return requiredModifiers_ == 0 || (eventFlags & requiredModifiers_ & modifierBits) == requiredModifiers_;
}

void HotkeyManager::handle(const KeyEvent& event) {
    if (isModifierOnlyKey(keyCode_)) {
        // The event's own flag state is not read: presses and releases of the key alternate.
        if (event.type != KeyEvent::Type::flagsChanged || event.keyCode != keyCode_) return;
        if (modifierPressed_) {
            modifierPressed_ = false;
            if (onKeyUp_) onKeyUp_();
        } else if (modifiersPass(event.modifierFlags)) {
            modifierPressed_ = true;
            if (onKeyDown_) onKeyDown_();
        }
        return;
    }
    if (event.keyCode != keyCode_ || !modifiersPass(event.modifierFlags)) return;
    if (event.type == KeyEvent::Type::keyDown) {
        if (onKeyDown_) onKeyDown_();
    } else if (event.type == KeyEvent::Type::keyUp) {
        if (onKeyUp_) onKeyUp_();
    }
}

}  // namespace parlo
