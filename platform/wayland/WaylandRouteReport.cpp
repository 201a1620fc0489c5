/*
 * Describes in words which routes a Wayland session has for the hotkey and for the paste, working
 * them out afresh on each call from the Facts callbacks. evdevRoute checks for readable keyboards
 * and whether the hotkey has an evdev code. hotkeyRoute sets that beside the desktop's shortcut
 * portal and a compositor binding of parlo ptt, and hands the candidates to RouteStatus::either.
 * firingHotkey and firingKey name the key that will fire, trying evdev first, then the desktop's
 * shortcut, then the ptt binding. pasteRoute checks the connection, the clipboard, the
 * RemoteDesktop portal's consent and the virtual keyboard. A null callback stands for a default.
 */
#include "WaylandRouteReport.h"

#include "EvdevKeyTable.h"
#include "identity/AppIdentity.h"

namespace parlo {

// A null keyboards callback counts as no keyboards, and a null or empty hotkey skips the code
// check; with two keyboards the name reads "evdev (2 keyboards)".
RouteStatus WaylandRouteReport::evdevRoute() const {
    RouteStatus evdev;
    const std::size_t keyboards = facts_.keyboards ? facts_.keyboards() : 0;
    const auto hotkey = facts_.hotkey ? facts_.hotkey() : std::nullopt;
    if (keyboards == 0)
        evdev.missing = "add yourself to the input group (sudo usermod -aG input $USER, then log in again)";
    else if (hotkey && !EvdevKeyTable::evdevCode(hotkey->keyCode))
        evdev.missing = "pick a hotkey that keyboards report";
    else
        evdev.name = "evdev (" + std::to_string(keyboards) + (keyboards == 1 ? " keyboard)" : " keyboards)");
    return evdev;
}

RouteStatus WaylandRouteReport::hotkeyRoute() {
    const RouteStatus evdev = evdevRoute();
    RouteStatus ptt;
    if (facts_.pttReceiver)
        ptt.name = "parlo ptt (bound to the key in your compositor, see parlo ptt --help)";
    else
        ptt.missing = "bind parlo ptt in your compositor (it needs the session bus, which Parlo cannot reach)";
    // Without a desktopShortcut callback the candidates are evdev then ptt; with one, the portal
    // sits between them.
    if (!facts_.desktopShortcut) return RouteStatus::either({evdev, ptt});
    RouteStatus portal;
    // An empty trigger string counts as no key assigned.
    if (const auto trigger = facts_.desktopShortcut(); trigger && !trigger->empty())
        portal.name = "the desktop's shortcut " + *trigger;
    else
        portal.missing = "assign a key to Parlo's push-to-talk in the desktop's shortcut settings";
    return RouteStatus::either({evdev, portal, ptt});
}

// pttCalled has three states: nullopt means unknown, false means no key has run parlo ptt since
// start, and true means one has. The text names the configured key only when evdev serves it.
std::string WaylandRouteReport::firingHotkey(const std::string& configured, std::optional<bool> pttCalled) {
    const RouteStatus all = hotkeyRoute();
    if (!all.works()) return "none for " + configured + ": " + all.missing;
    if (const RouteStatus evdev = evdevRoute(); evdev.works()) return configured + " through " + evdev.name;
    // From here on the desktop or the compositor owns the key; Parlo's own setting is at most a
    // suggestion, so it is not named as the key that fires.
    const std::string shortcut = "the desktop's shortcut \"" + std::string(AppIdentity::pushToTalkShortcutName) + "\"";
    const std::string bindPtt = "bind a key to parlo ptt in your compositor (see parlo ptt --help)";
    // A null shortcutPortal counts as answered; absent skips the desktop's shortcut entirely and
    // falls to the ptt binding.
    const auto portal = facts_.shortcutPortal ? facts_.shortcutPortal() : ShortcutPortal::answered;
    if (facts_.desktopShortcut && portal != ShortcutPortal::absent) {
        if (const auto trigger = facts_.desktopShortcut(); trigger && !trigger->empty())
            return *trigger + " through " + shortcut + " (its key is changed in the desktop's shortcut settings)";
        if (portal == ShortcutPortal::asking) return "none yet: the desktop's shortcut portal has not answered";
        // Once ptt has been called, a desktop without a key is not reported; the ptt branches
        // below describe the route instead.
        if (!pttCalled.value_or(false))
            return "none: the desktop has no key for " + shortcut + ": assign one in its shortcut settings, or " +
                   bindPtt;
    }
    if (const auto binding = facts_.pttBinding ? facts_.pttBinding() : std::nullopt)
        return *binding + " through parlo ptt (bound in your compositor's configuration)";
    if (!pttCalled) return "the key your compositor binds to parlo ptt, if it binds one (see parlo ptt --help)";
    if (!*pttCalled) return "none yet: no key has run parlo ptt since Parlo started: " + bindPtt;
    return "the key your compositor binds to parlo ptt (it has run it since Parlo started)";
}

// The structured form of firingHotkey: the first member is the key, the second the reason when
// there is none. Here pttCalled is a plain bool, and without a ptt receiver the reason is
// hotkeyRoute's missing text.
FiringKey WaylandRouteReport::firingKey(const std::string& configured, bool pttCalled) {
    if (evdevRoute().works()) return {configured, {}};
    const auto portal = facts_.shortcutPortal ? facts_.shortcutPortal() : ShortcutPortal::answered;
    if (facts_.desktopShortcut && portal != ShortcutPortal::absent) {
        if (const auto trigger = facts_.desktopShortcut(); trigger && !trigger->empty()) return {*trigger, {}};
        if (portal == ShortcutPortal::asking) return {{}, "waiting for the desktop's shortcut portal"};
        if (!pttCalled) return {{}, "assign one in the desktop's shortcut settings"};
    }
    if (const auto binding = facts_.pttBinding ? facts_.pttBinding() : std::nullopt) return {*binding, {}};
    if (pttCalled) return {"the key you bound to parlo ptt", {}};
    if (!facts_.pttReceiver) return {{}, hotkeyRoute().missing};
    return {{}, "bind a key to parlo ptt (see parlo ptt --help)"};
}

RouteStatus WaylandRouteReport::pasteRoute() {
    // A null connected callback means the compositor still answers.
    if (facts_.connected && !facts_.connected()) return {{}, "Parlo cannot reach the Wayland compositor"};
    const bool portalClipboard = facts_.portalClipboard && facts_.portalClipboard();
    const bool keysAllowed = facts_.portalKeysAllowed && facts_.portalKeysAllowed();
    const std::string refused = facts_.portalKeysAllowed && !keysAllowed && facts_.portalKeysRefused
                                    ? facts_.portalKeysRefused()
                                    : std::string();
    // The session's clipboard comes with the desktop's consent, if at all: until the desktop has
    // answered, the consent is what is missing.
    const bool clipboardMayCome = facts_.portalClipboard && facts_.portalKeysAllowed && !keysAllowed && refused.empty();
    // Fails only when no clipboard route exists at all: no data control, no portal clipboard, and
    // no consent still pending that could bring one.
    if (facts_.dataControl.empty() && !portalClipboard && !clipboardMayCome)
        return {{}, "the compositor offers no data-control clipboard: each dictation is kept for Copy Last Dictation"};
    // Where portalKeysAllowed is set, the portal's keys stand in for the virtual keyboard: a
    // refusal is reported in the desktop's own words, otherwise the dialog is still open.
    if (facts_.portalKeysAllowed) {
        if (!keysAllowed) {
            if (!refused.empty()) return {{}, refused};
            return {{}, "the desktop is still asking whether Parlo may press the paste keys: answer its dialog"};
        }
        if (portalClipboard) return {"the RemoteDesktop portal's clipboard and keys", {}};
        return {facts_.dataControl + " and the RemoteDesktop portal", {}};
    }
    // Without the portal, the paste needs both the clipboard route and a virtual keyboard.
    if (!facts_.virtualKeyboard)
        return {{}, "the compositor offers no virtual keyboard: each dictation is left on the clipboard to paste"};
    return {facts_.dataControl + " and a virtual keyboard", {}};
}

}  // namespace parlo
