/*
 * Turns a captured hotkey into a Decision, either usable or rejected with a sentence for the user.
 * check first refuses Caps Lock, keys the platform's vocabulary cannot name, an invalid modifier
 * mask and, off macOS, Print Screen. After that, modifier keys go to the lone-modifier rules and
 * every other key to the Mac or PC chord rules. The key sets behind these rules are function-local
 * statics built once.
 */
#include "keys/ShortcutValidator.h"

#include "keys/KeyCodes.h"
#include "identity/PlatformTerms.h"

#include <limits>

namespace parlo {

namespace {

using Decision = ShortcutValidator::Decision;

// Codes of the modifier keys that the lone-modifier rules single out.
constexpr std::uint16_t kLeftCommand = 55;  // Left Super on a PC
constexpr std::uint16_t kLeftShift = 56;
constexpr std::uint16_t kLeftControl = 59;
constexpr std::uint16_t kRightShift = 60;
// Tab on its own, for the Shift+Alt+Tab case that windowManagerKeys does not cover.
constexpr std::uint16_t kTab = 48;

// Shift and Function are left out, so they never make a chord by themselves: Shift+A still counts
// as a bare key.
constexpr std::uint64_t kChordMask = ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;

// A modifier key pressed on its own.
std::optional<Decision> checkLoneModifier(std::uint16_t key, TargetPlatform platform) {
    // Shift on either side is refused on every platform.
    if (key == kLeftShift || key == kRightShift) return Decision::rejected(ShortcutValidator::shiftMessage);
    // On a Mac only Left Command is refused. On a PC Left Control and Left Super (the same code as
    // Left Command) are refused. Other modifier keys get nullopt, which check turns into usable.
    if (platform == TargetPlatform::macOS) {
        if (key == kLeftCommand) return Decision::rejected(ShortcutValidator::leftCommandMessage);
    } else {
        if (key == kLeftControl) return Decision::rejected(ShortcutValidator::leftControlMessage);
        if (key == kLeftCommand) return Decision::rejected(ShortcutValidator::leftSuperMessage);
    }
    return std::nullopt;
}

// The order of the checks matters: function keys pass with any modifiers or none before the
// bare-key rule runs, and only then come the Command + Shift screenshot rule and the Command-alone
// reserved rule.
Decision checkMac(std::uint16_t key, std::uint64_t mask) {
    const PlatformTerms& terms = PlatformTerms::of(TargetPlatform::macOS);
    if (ShortcutValidator::functionKeys().contains(key)) return Decision::usable();
    // Command+Space (mask command, key 49) passes this line and is then refused as reserved, while
    // Control+Space passes every check.
    if ((mask & kChordMask) == 0) return Decision::rejected(ShortcutValidator::bareKeyMessage);
    if (mask == (ModifierFlag::command | ModifierFlag::shift) && ShortcutValidator::screenshotKeys().contains(key))
        return Decision::rejected(terms.screenshotShortcut);
    // The mask must match exactly, so adding Shift, Option or Control takes a key out of this
    // rule: Command+Shift+Space is usable.
    if (mask == ModifierFlag::command && ShortcutValidator::reservedWithCommand().contains(key))
        return Decision::rejected(terms.reservedShortcut);
    return Decision::usable();
}

Decision checkPc(std::uint16_t key, std::uint64_t mask) {
    const PlatformTerms& terms = PlatformTerms::of(TargetPlatform::linuxDesktop);
    // Alt with Tab, F4 or Space belongs to the window manager, Shift+Alt+Tab included; this comes
    // before the function keys, which are otherwise free with any modifier.
    const bool altAlone = mask == ModifierFlag::option;
    const bool altShift = mask == (ModifierFlag::option | ModifierFlag::shift);
    // The masks are compared exactly, so Ctrl+Alt+Tab is neither Alt alone nor Alt + Shift and
    // passes this rule.
    if ((altAlone && ShortcutValidator::windowManagerKeys().contains(key)) || (altShift && key == kTab))
        return Decision::rejected(ShortcutValidator::windowManagerMessage);
    if (ShortcutValidator::functionKeys().contains(key)) return Decision::usable();
    // Ctrl+Space passes: its mask holds Control and 49 is not in reservedWithControl.
    if ((mask & kChordMask) == 0) return Decision::rejected(ShortcutValidator::pcBareKeyMessage);
    if (mask == ModifierFlag::control && ShortcutValidator::reservedWithControl().contains(key))
        return Decision::rejected(terms.reservedShortcut);
    return Decision::usable();
}

}  // namespace

// Usable decisions return one static empty string, so the reference stays valid after the Decision
// itself is gone.
const std::string& ShortcutValidator::Decision::reason() const {
    static const std::string none;
    return reason_ ? *reason_ : none;
}

// Caps Lock (57) is not among these codes; check handles it earlier and never treats it as a lone
// modifier.
const std::set<std::uint16_t>& ShortcutValidator::modifierOnlyKeys() {
    static const std::set<std::uint16_t> keys{54, 55, 56, 58, 59, 60, 61, 62, 63};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::functionKeys() {
    static const std::set<std::uint16_t> keys{122, 120, 99, 118, 96, 97, 98, 100,
                                              101, 109, 103, 111, 105, 107, 113};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::reservedWithCommand() {
    static const std::set<std::uint16_t> keys{49, 48, 12, 13, 4, 46, 45, 17, 8,
                                              9,  7,  6,  0,  1, 3, 35, 43, 50};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::screenshotKeys() {
    static const std::set<std::uint16_t> keys{20, 21, 23};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::reservedWithControl() {
    // Tab, Q, W, N, T, C, V, X, Z, A, S, F, P. Space stays free: Ctrl+Space is a fine hotkey.
    static const std::set<std::uint16_t> keys{48, 12, 13, 45, 17, 8, 9, 7, 6, 0, 1, 3, 35};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::windowManagerKeys() {
    static const std::set<std::uint16_t> keys{48, 118, 49};  // Tab, F4, Space
    return keys;
}

ShortcutValidator::Decision ShortcutValidator::check(const HotkeyConfig& hotkey, TargetPlatform platform) {
    const std::uint64_t mask = hotkey.modifierFlags();
    // modifierFlags returning all ones is taken as an invalid mask, and such a hotkey is rejected
    // as unknown below.
    const bool maskInvalid = mask == std::numeric_limits<std::uint64_t>::max();
    const std::uint16_t key = hotkey.keyCode;
    const PlatformTerms& terms = PlatformTerms::of(platform);

    // Caps Lock has no key name, so it must be caught before the unknown-key rule.
    if (key == KeyCodes::capsLock) return Decision::rejected(terms.capsLockShortcut);
    // The lookup uses the given platform's name table, so a code is accepted only if that platform
    // has a name for it.
    if (!KeyCodes::codeToName(platform).contains(key) || maskInvalid) return Decision::rejected(unknownKeyMessage);
    // The desktop takes Print Screen for screenshots whatever is held with it.
    if (platform != TargetPlatform::macOS && key == KeyCodes::printScreen)
        return Decision::rejected(terms.screenshotShortcut);

    // A modifier key held with other modifiers is usable at once and skips the chord rules. On its
    // own it goes to checkLoneModifier, so Right Option (61) alone is usable and Left Shift alone
    // is not.
    if (modifierOnlyKeys().contains(key)) {
        if (!hotkey.modifiers.empty()) return Decision::usable();
        return checkLoneModifier(key, platform).value_or(Decision::usable());
    }
    // Every platform other than macOS uses the PC rules.
    return platform == TargetPlatform::macOS ? checkMac(key, mask) : checkPc(key, mask);
}

}  // namespace parlo
