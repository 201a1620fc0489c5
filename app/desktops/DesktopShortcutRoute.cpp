/*
 * Wraps the portal's GlobalShortcutsKeyMonitor as the hotkey route, with answerOf the one mapping
 * of its four states onto DesktopHotkey answers. The constructor subscribes to status changes;
 * each settled change prints the hotkey line, releases the tasks queued by whenReady, then runs
 * the watchers, in that order. whenReady also arms a timer, so queued tasks run after
 * portalPatienceMs even if the portal stays silent. The static desktopHotkeyOf and problem serve
 * callers that hold only the monitor.
 */
#include "DesktopShortcutRoute.h"

#include "keys/ShortcutFormatter.h"
#include "text/Diagnostics.h"
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "wayland/portal/PortalShortcutTrigger.h"

#include <QTimer>

#include <utility>

namespace parlo::app {

namespace {

// A desktop portal that has not answered by then is not waited for: `parlo ptt` serves meanwhile.
constexpr int portalPatienceMs = 30000;
// Both hotkeyLine and problem end their advice with this clause.
const std::string otherRoutes = "bind parlo ptt in your desktop (see parlo ptt --help), or add yourself to the "
                                "input group";

// The portal's state as everything here reads it.
DesktopHotkey::Answer answerOf(const GlobalShortcutsKeyMonitor& shortcut) {
    using State = DesktopHotkey::State;
    const auto& status = shortcut.status();
    switch (status.state) {
    case GlobalShortcutsKeyMonitor::State::starting: return {State::asking, {}};
    case GlobalShortcutsKeyMonitor::State::bound: return {State::assigned, status.trigger};
    case GlobalShortcutsKeyMonitor::State::noTrigger: return {State::none, {}};
    // Unavailable falls out of the switch to the fallback below, so the windows record the hotkey
    // themselves.
    case GlobalShortcutsKeyMonitor::State::unavailable: break;
    }
    return {State::recordedHere, {}};
}

}  // namespace

DesktopShortcutRoute::DesktopShortcutRoute(std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut)
    : shortcut_(std::move(shortcut)) {
    // The callback captures a raw `this`, which is why the destructor must clear it.
    shortcut_->setStatusChanged([this] { changed(); });
}

DesktopShortcutRoute::~DesktopShortcutRoute() {
    // The key monitor set may hold the portal's monitor longer than this route.
    shortcut_->setStatusChanged({});
}

void DesktopShortcutRoute::changed() {
    // While the portal is still starting nothing is said or released, so tasks and watchers only
    // ever see a settled answer.
    if (answerOf(*shortcut_).state == DesktopHotkey::State::asking) return;
    Diagnostics::printLine(hotkeyLine());
    // std::exchange empties waiting_ before the tasks run, so each task runs once, a task calling
    // whenReady again queues afresh, and the patience timer later finds nothing to do.
    for (auto& task : std::exchange(waiting_, {})) task();
    for (const auto& watcher : watchers_) watcher();
}

WaylandRouteReport::ShortcutPortal DesktopShortcutRoute::progress() const {
    using Progress = WaylandRouteReport::ShortcutPortal;
    // Unlike answerOf, bound and noTrigger are not told apart here: both read as answered.
    switch (shortcut_->status().state) {
    case GlobalShortcutsKeyMonitor::State::starting: return Progress::asking;
    case GlobalShortcutsKeyMonitor::State::unavailable: return Progress::absent;
    default: return Progress::answered;
    }
}

std::optional<std::string> DesktopShortcutRoute::trigger() const {
    const auto answer = answerOf(*shortcut_);
    // Only the bound state yields a key; asking, none and recordedHere all give absent.
    return answer.state == DesktopHotkey::State::assigned ? std::optional(answer.key) : std::nullopt;
}

std::string DesktopShortcutRoute::hotkeyLine() const {
    using State = DesktopHotkey::State;
    const auto answer = answerOf(*shortcut_);
    switch (answer.state) {
    case State::asking: return "Hotkey: waiting for the desktop's shortcut portal.";
    case State::assigned:
        return "Hotkey: " + answer.key + ", the key the desktop gives Parlo's push-to-talk shortcut.";
    case State::none: {
        // With no key assigned, a configured hotkey that cannot be a desktop shortcut gets the
        // reason from problem; a usable hotkey, or none configured, gets the general advice below.
        const auto hotkey = shortcut_->hotkey();
        if (const auto why = hotkey ? problem(HotkeyConfig::withFlags(hotkey->keyCode, hotkey->modifierFlags))
                                    : std::nullopt)
            return "Hotkey: none yet. " + *why + ".";
        return "Hotkey: none. The desktop has no key for Parlo's push-to-talk shortcut: assign one in its shortcut "
               "settings, or " + otherRoutes + ".";
    }
    case State::recordedHere: break;
    }
    // Reached for unavailable: the monitor's own reason fills the parentheses.
    return "Hotkey: no desktop shortcut (" + shortcut_->status().reason + "): " + otherRoutes + ".";
}

void DesktopShortcutRoute::whenReady(std::function<void()> task) {
    if (answerOf(*shortcut_).state != DesktopHotkey::State::asking) {
        task();
        return;
    }
    waiting_.push_back(std::move(task));
    // The timer is parented to waitContext_, so it is dropped if the route dies first; each call
    // arms its own timer, and the first to fire with tasks queued releases all of them.
    QTimer::singleShot(portalPatienceMs, &waitContext_, [this] {
        if (waiting_.empty()) return;
        Diagnostics::printLine("Hotkey: the desktop's shortcut portal has not answered; parlo ptt serves meanwhile.");
        for (auto& waiting : std::exchange(waiting_, {})) waiting();
    });
}

DesktopHotkey DesktopShortcutRoute::desktopHotkeyOf(std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut) {
    return {.answer = [shortcut] { return answerOf(*shortcut); },
            .ask = [shortcut](const HotkeyConfig& configured) {
                // The configured hotkey is split back into key code and modifier flags for the
                // monitor.
                shortcut->start(PushToTalkKeyMonitor::Hotkey{configured.keyCode, configured.modifierFlags()});
            },
            .configure = [shortcut] { return shortcut->configure(); },
            // The desktop's shortcut is asked only where no keyboard is readable: the keyboard
            // routes cannot serve what it cannot be.
            .problem = problem};
}

std::optional<std::string> DesktopShortcutRoute::problem(const HotkeyConfig& hotkey) {
    // A hotkey PortalShortcutTrigger prefers needs no explanation; otherwise the text names it in
    // ShortcutFormatter's form and closes with otherRoutes.
    if (PortalShortcutTrigger::preferred(hotkey)) return std::nullopt;
    return ShortcutFormatter::display(hotkey) +
           " cannot be a desktop shortcut (a modifier on its own, or held with Fn): assign a key to Parlo's "
           "push-to-talk in the desktop's shortcut settings, or " + otherRoutes;
}

}  // namespace parlo::app
