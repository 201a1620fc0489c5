#include "PortalDesktop.h"

#include "DesktopShortcutRoute.h"
#include "linux/desktop/GnomeCustomShortcut.h"

#include "PortalClipboardPasteboard.h"
#include "PortalKeystrokeSender.h"
#include "PortalRemoteDesktop.h"
#include "identity/AppIdentity.h"
#include "text/Diagnostics.h"

#include <QDBusConnection>

#include <cctype>
#include <cstdlib>

namespace parlo::app {

namespace {

// What a refusal of the paste keys means, and the way out: the start's warning, the status item's
// error and the paste route all say it in these words.
std::optional<std::string> refusalOf(PortalRemoteDesktop::State state) {
    using State = PortalRemoteDesktop::State;
    if (state == State::declined)
        return "the desktop declined Parlo's request to press the paste keys, so dictations stay on the clipboard: "
               "choose \"Allow Paste Keys…\" in the Parlo menu to be asked again";
    if (state == State::unavailable)
        return "the desktop's RemoteDesktop portal does not let Parlo press the paste keys, so dictations stay on "
               "the clipboard: choose \"Allow Paste Keys…\" in the Parlo menu to try again";
    return std::nullopt;
}

// A clause as the status item's line: capitalised, with its full stop.
std::string sentence(std::string clause) {
    if (!clause.empty()) clause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clause[0])));
    return clause + ".";
}

}  // namespace

PortalDesktop::~PortalDesktop() {
    // The text inserter may hold the portal longer than this desktop.
    if (remoteDesktop_) remoteDesktop_->setStateChanged({});
}

DesktopParts PortalDesktop::build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) {
    DesktopParts parts = WaylandDesktop::build(mainQueue, pttReceiver);
    const DesktopShortcutRoute* route = shortcutRoute();
    // Only GNOME's settings daemon runs the shortcuts its schema holds.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool gnome = desktop && std::string(desktop).find("GNOME") != std::string::npos;
    if (!route || !pttReceiver || !gnome || !GnomeCustomShortcut::available()) return parts;
    // The portal's absence is known only once it has been asked: the step looks when shown.
    parts.customShortcut.offered = [route] { return route->progress() == WaylandRouteReport::ShortcutPortal::absent; };
    parts.customShortcut.create = &GnomeCustomShortcut::create;
    return parts;
}

void PortalDesktop::addPasteKeys(DesktopParts& parts, WaylandRouteReport::Facts& facts,
                                 const std::string& clipboardRoute, bool dataControl, PasteShortcut pasteShortcut) {
    auto remote = remoteDesktop_ = std::make_shared<PortalRemoteDesktop>(
        QDBusConnection::sessionBus(), AppIdentity::supportDirectory() / "remote-desktop-token");
    // Said once per change; the status item follows.
    remote->setStateChanged([this, noClipboardBeside = clipboardRoute.empty()](PortalRemoteDesktop::State state) {
        stateChanged(state, noClipboardBeside);
    });
    // Without data control, the desktop's clipboard comes with the keys where its portal has one
    // (GNOME 45 and later); the X clipboard, if any, serves until Start has enabled it.
    if (!dataControl) {
        remote->wantClipboard();
        parts.insertion.generalPasteboard =
            std::make_shared<PortalClipboardPasteboard>(remote, parts.insertion.generalPasteboard);
        facts.portalClipboard = [remote] { return remote->clipboardEnabled(); };
    }
    // Asked by the owner: at once, or on a first run at the welcome's step that explains it.
    parts.insertion.keystrokeSender = std::make_shared<PortalKeystrokeSender>(remote, std::move(pasteShortcut));

    facts.portalKeysAllowed = [remote] { return remote->isReady(); };
    // Read from any thread (setup asks from a worker): the portal's state is atomic.
    facts.portalKeysRefused = [remote] {
        if (remote->state() == PortalRemoteDesktop::State::idle)
            return std::string("the desktop has not been asked yet whether Parlo may press the paste keys");
        return refusalOf(remote->state()).value_or("");
    };
    parts.askForConsent = [remote] { remote->start(); };
    parts.pasteConsent = {.refusal = [remote]() -> std::optional<std::string> {
                              const auto refusal = refusalOf(remote->state());
                              return refusal ? std::optional(sentence(*refusal)) : std::nullopt;
                          },
                          .watch = [this](std::function<void()> changed) { consentChanged_ = std::move(changed); }};
}

void PortalDesktop::stateChanged(PortalRemoteDesktop::State state, bool noClipboardBeside) {
    if (const auto refusal = refusalOf(state)) Diagnostics::printErrorLine("Warning: " + *refusal + ".");
    // The start line hoped for the session's clipboard; the consent came without it.
    if (state == PortalRemoteDesktop::State::ready && noClipboardBeside && !remoteDesktop_->clipboardEnabled())
        Diagnostics::printErrorLine("Warning: the desktop's RemoteDesktop portal gave no clipboard, so dictations are "
                                    "kept for Copy Last Dictation.");
    if (consentChanged_) consentChanged_();
}

}  // namespace parlo::app
