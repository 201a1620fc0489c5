/*
 * Builds the fn-key warning: a hotkey needs fn when its key is the fn key or its modifiers carry
 * the function flag. The warning appears only when the caller says the keyboard lacks fn and at
 * least one hotkey needs it.
 */
#include "config/HotkeyWarnings.h"

#include "identity/AppIdentity.h"
#include "keys/KeyCodes.h"

#include <limits>

namespace parlo {

namespace {

bool needsFn(const HotkeyConfig& hotkey) {
    const std::uint64_t mask = hotkey.modifierFlags();
    // A hotkey with an unknown modifier never fires anyway; fn is not what stops it.
    if (mask == std::numeric_limits<std::uint64_t>::max()) return false;
    return hotkey.keyCode == KeyCodes::fn || (mask & ModifierFlag::function) != 0;
}

}  // namespace

std::optional<std::string> HotkeyWarnings::missingFnKey(const Config& config, bool keyboardHasFnKey) {
    if (keyboardHasFnKey) return std::nullopt;
    // With no listed hotkeys, the single one Config::hotkey() gives is checked instead. Otherwise
    // one listed hotkey needing fn is enough.
    bool needed = config.hotkeys.empty() && needsFn(config.hotkey());
    for (const auto& hotkey : config.hotkeys) needed = needed || needsFn(hotkey);
    if (!needed) return std::nullopt;
    return "Warning: this keyboard has no fn key that " + std::string(AppIdentity::name) +
           " can see; pick another hotkey with '" + std::string(AppIdentity::executableName) +
           " set-hotkey rightalt'";
}

}  // namespace parlo
