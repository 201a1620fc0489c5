/*
 * Builds an X11 session's parts on one X11Connection made at construction and shared by the
 * permission services, keyboard layout, XTEST keys, focus query and lock check. startError and
 * probeRoutes both go by whether that connection yields a display; build gathers the Qt
 * clipboards, the key monitor and the lock check into DesktopParts, and endWithDisplay leaves the
 * display's loss to DisplayLoss.
 */
#include "X11Desktop.h"

#include "DisplayLoss.h"
#include "LogindLockedHint.h"
#include "QtPasteboard.h"
#include "QtSelectionRequests.h"
#include "SessionScreenSaver.h"
#include "X11RouteReport.h"
#include "config/Config.h"
#include "config/HotkeyWarnings.h"
#include "keys/KeyCodes.h"
#include "linux/desktop/AtspiFocusQuery.h"
#include "linux/desktop/LinuxPermissionServices.h"
#include "text/Diagnostics.h"
#include "x11/LinuxSessionLock.h"
#include "x11/X11Connection.h"
#include "x11/X11KeyEventMonitor.h"
#include "x11/X11KeyboardLayout.h"
#include "x11/X11KeyboardProbe.h"
#include "x11/X11PasteboardOwnership.h"
#include "x11/XTestKeystrokeSender.h"

namespace parlo::app {

X11Desktop::X11Desktop(bool underWayland)
    : display_(std::make_shared<X11Connection>()), underWayland_(underWayland) {
    display_->display();
}

X11Desktop::~X11Desktop() = default;

std::optional<std::string> X11Desktop::startError() const {
    if (display_->display()) return std::nullopt;
    // Qt would abort with a message about platform plugins; say what is missing instead.
    return "Error: Parlo needs an X11 display: start it in an X11 session, or under XWayland with DISPLAY set.";
}

void X11Desktop::sayBeforeStart() {
    if (underWayland_)
        Diagnostics::printLine("Note: on a Wayland session the hotkey and the paste reach X11 applications only.");
    // The fn warning is printed only when the probe can tell whether the keyboard has an fn key
    // and the loaded configuration gives a warning for that answer.
    if (const auto hasFn = X11KeyboardProbe(display_).hasKey(KeyCodes::fn))
        if (const auto warning = HotkeyWarnings::missingFnKey(Config::load(), *hasFn))
            Diagnostics::printErrorLine(*warning);
}

// The unnamed flag, whether `parlo ptt` can reach this copy, plays no part here.
DesktopParts X11Desktop::build(const std::shared_ptr<MainQueue>& mainQueue, bool) {
    DesktopParts parts;
    parts.permissions = std::make_shared<LinuxPermissionServices>(std::string(), display_);
    parts.routes = std::make_shared<X11RouteReport>(display_->display() != nullptr);
    parts.insertion.generalPasteboard = std::make_shared<QtPasteboard>();
    parts.insertion.selectionPasteboard = std::make_shared<QtPasteboard>(QClipboard::Selection);
    parts.insertion.keyboardLayout = std::make_shared<X11KeyboardLayout>(display_);
    parts.insertion.keystrokeSender = std::make_shared<XTestKeystrokeSender>(display_);
    parts.insertion.focusQuery = std::make_shared<AtspiFocusQuery>(display_);
    auto typeListRequests = std::make_shared<QtSelectionRequests>();
    // One QtSelectionRequests object serves both callbacks: one answers the type-list requests for
    // a base and mask, the other registers what runs when data is requested.
    parts.insertion.pasteboardOwnership = std::make_shared<X11PasteboardOwnership>(
        mainQueue, X11PasteboardOwnership::defaultDeadlineSeconds,
        [typeListRequests](std::uint32_t base, std::uint32_t mask) {
            return typeListRequests->typeListRequests(base, mask);
        },
        [typeListRequests](std::function<void()> requested) {
            typeListRequests->whenDataRequested(std::move(requested));
        });
    auto keyMonitor = std::make_shared<X11KeyEventMonitor>(*mainQueue);
    parts.keyRoutes.push_back(keyMonitor);
    auto screenSaver = std::make_shared<SessionScreenSaver>();
    auto lockedHint = std::make_shared<LogindLockedHint>();
    // Locked when the screen saver is active or logind reports the session locked; a hint logind
    // cannot give counts as unlocked.
    parts.sessionLocked = [lock = std::make_shared<LinuxSessionLock>(
                               keyMonitor,
                               [screenSaver, lockedHint] {
                                   return screenSaver->isActive() || lockedHint->isLocked().value_or(false);
                               },
                               display_)] { return lock->isLocked(); };
    return parts;
}

void X11Desktop::endWithDisplay(std::function<void()> cleanUp) { DisplayLoss::install(std::move(cleanUp)); }

// The chosen hotkey does not change the report: the X11 grab serves any key.
std::unique_ptr<RouteReport> X11Desktop::probeRoutes(const HotkeyConfig&) {
    return std::make_unique<X11RouteReport>(display_->display() != nullptr);
}

}  // namespace parlo::app
