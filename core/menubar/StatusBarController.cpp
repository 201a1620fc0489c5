/*
 * Drives the status item: it holds the current StatusBarState, picks and animates its icon, and
 * rebuilds the menu from the config, the recordings and the dependency callbacks. The view draws
 * icons from StatusIcons geometry, and they are cached per state kind and per download percent;
 * both caches are dropped when the appearance changes. Callbacks given to the view, the timer and
 * the main queue are wrapped by weakCallback around self_, a shared_ptr with a no-op deleter that
 * the destructor resets first. Without a view nothing is drawn or shown.
 */
#include "menubar/StatusBarController.h"

#include "audio/RecordingStore.h"
#include "keys/ShortcutFormatter.h"
#include "menubar/StatusIcons.h"
#include "ports/WeakCallback.h"

#include <cmath>

namespace parlo {
namespace {

using Kind = StatusBarState::Kind;

// The three kinds whose icon cycles through StatusIcons::frameCount frames on a timer.
bool isAnimated(Kind kind) { return kind == Kind::recording || kind == Kind::transcribing || kind == Kind::downloading; }

StatusMenuItem disabledItem(std::string title) {
    StatusMenuItem item;
    item.title = std::move(title);
    return item;
}

// An empty keyEquivalent means the item has no key shortcut.
StatusMenuItem actionItem(std::string title, std::function<void()> action, std::string keyEquivalent = {}) {
    StatusMenuItem item;
    item.title = std::move(title);
    item.enabled = true;
    item.action = std::move(action);
    item.keyEquivalent = std::move(keyEquivalent);
    return item;
}

}  // namespace

StatusBarController::StatusBarController() : StatusBarController(Dependencies{}) {}

// A missing download centre or date formatter is replaced with a fresh default, so later code uses
// both without null checks.
StatusBarController::StatusBarController(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      downloadStatus_(deps_.downloadStatus ? deps_.downloadStatus : std::make_shared<DownloadStatusCenter>()),
      dateFormatter_(deps_.dateFormatter ? deps_.dateFormatter : std::make_shared<DisplayDateFormatter>()),
      self_(this, [](StatusBarController*) {}) {
    if (deps_.view) {
        deps_.view->setAppearanceChangedHandler(weakAction(&StatusBarController::redrawIcon));
        // The first image is set directly rather than through show, so it appears without waiting
        // for the main queue.
        deps_.view->setImage(icons(Kind::idle).front());
    }
    buildMenu();
}

StatusBarController::~StatusBarController() {
    // Reset first, so callbacks built on self_ can no longer find the controller while it is torn
    // down.
    self_.reset();
    if (animationTimer_) animationTimer_->invalidate();
    // An empty handler leaves the view with no action bound to this controller.
    if (deps_.view) deps_.view->setAppearanceChangedHandler({});
}

std::function<void()> StatusBarController::weakAction(void (StatusBarController::*member)()) {
    return weakCallback(self_, [member](StatusBarController& self) { (self.*member)(); });
}

// MARK: state and icon

void StatusBarController::setState(State state) {
    const Kind previous = state_.kind;
    state_ = std::move(state);
    // A retry from offerTryAgain lasts only while the state remains an error.
    if (!state_.isError()) tryAgain_ = nullptr;
    updateIcon();
    // Leaving downloading for an error clears the progress text and tells observers the download
    // failed; this method does not rebuild the menu.
    if (previous == Kind::downloading && state_.isError()) {
        downloadProgress_.reset();
        downloadStatus_->post(DownloadStatus::failed(state_.message));
    }
}

void StatusBarController::updateIcon() {
    // The old timer is stopped first so only one animation ever runs; the frames are loaded again
    // below.
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_.reset();
    animationFrames_.clear();
    if (isAnimated(state_.kind)) startAnimation();
    else show(icons(state_.kind).front());
}

const std::vector<std::shared_ptr<const StatusImage>>& StatusBarController::icons(Kind kind) {
    // operator[] creates an empty entry for a kind not drawn yet; it is filled once and reused
    // until redrawIcon clears the cache.
    auto& drawn = drawnIcons_[kind];
    if (!drawn.empty()) return drawn;
    switch (kind) {
    case Kind::idle: drawn.push_back(draw(StatusIcons::logo())); break;
    case Kind::waitingForPermission: drawn.push_back(draw(StatusIcons::lock())); break;
    case Kind::copiedToClipboard: drawn.push_back(draw(StatusIcons::checkmark())); break;
    case Kind::error: drawn.push_back(draw(StatusIcons::warningTriangle())); break;
    case Kind::recording:
    case Kind::transcribing:
    case Kind::downloading:
        drawn.reserve(StatusIcons::frameCount);
        // frameDrawing chooses the frames by state_.kind; the callers here ask for state_.kind
        // when it is animated.
        for (int frame = 0; frame < StatusIcons::frameCount; ++frame) drawn.push_back(draw(frameDrawing(frame)));
        break;
    }
    return drawn;
}

IconDrawing StatusBarController::frameDrawing(int frame) const {
    switch (state_.kind) {
    case Kind::recording: return StatusIcons::waveFrame(frame);
    case Kind::transcribing: return StatusIcons::dotsFrame(frame);
    // Downloading, and any other kind, gets the pulse frames.
    default: return StatusIcons::pulseFrame(frame);
    }
}

std::shared_ptr<const StatusImage> StatusBarController::progressIcon() {
    // Rounding to a whole percent means, for example, 41.6 and 42.4 share the drawing for 42, and
    // each percent is drawn only once until redrawIcon runs.
    const int percent = static_cast<int>(std::lround(downloadPercent_));
    auto& drawn = progressIcons_[percent];
    if (!drawn) drawn = draw(StatusIcons::progress(percent, 1.0));
    return drawn;
}

void StatusBarController::drawFrames() { animationFrames_ = icons(state_.kind); }

void StatusBarController::startAnimation() {
    animationFrame_ = 0;
    drawFrames();
    show(animationFrames_[0]);
    // Without a main queue only the first frame shows and no timer runs.
    if (deps_.mainQueue)
        animationTimer_ = deps_.mainQueue->scheduleRepeating(MainQueue::Duration(animationInterval),
                                                             weakAction(&StatusBarController::tick));
}

void StatusBarController::tick() {
    // Once a download reports more than 0 percent, each tick shows the progress icon instead of a
    // pulse frame, and animationFrame_ stops advancing.
    if (state_.kind == Kind::downloading && downloadPercent_ > 0) {
        show(progressIcon());
        return;
    }
    // The index wraps to 0 after frameCount - 1.
    animationFrame_ = (animationFrame_ + 1) % StatusIcons::frameCount;
    show(animationFrames_[animationFrame_]);
}

void StatusBarController::redrawIcon() {
    // After an appearance change every cached image must be drawn again in the view's new look.
    drawnIcons_.clear();
    progressIcons_.clear();
    // Non-animated kinds, or an animation without frames yet, go through updateIcon. A running
    // animation keeps its timer and current frame and only swaps in the redrawn images.
    if (!isAnimated(state_.kind) || animationFrames_.empty()) {
        updateIcon();
        return;
    }
    drawFrames();
    if (state_.kind == Kind::downloading && downloadPercent_ > 0)
        show(progressIcon());
    else
        show(animationFrames_[animationFrame_]);
}

std::shared_ptr<const StatusImage> StatusBarController::draw(const IconDrawing& drawing) const {
    // Null without a view; show returns early in that case anyway.
    return deps_.view ? deps_.view->draw(drawing) : nullptr;
}

void StatusBarController::show(std::shared_ptr<const StatusImage> image) {
    if (!deps_.view) return;
    // Queued even on the main thread, so an image set during a state change shows once the current
    // main-queue work is done.
    if (!deps_.mainQueue) {
        deps_.view->setImage(std::move(image));
        return;
    }
    deps_.mainQueue->async(weakCallback(self_, [image = std::move(image)](StatusBarController& self) {
        self.deps_.view->setImage(image);
    }));
}

// MARK: download progress

void StatusBarController::updateDownloadProgress(std::optional<std::string> text, double percent) {
    // nullopt means there is no download text; the menu is then rebuilt without it below.
    downloadProgress_ = std::move(text);
    downloadPercent_ = percent;
    if (state_.kind == Kind::downloading) show(progressIcon());

    // Fast path once a menu exists: only the first item's title is changed, in menu_ and in the
    // view, without a full rebuild.
    if (downloadProgress_ && hasStateMenuItem_) {
        menu_.front().title = *downloadProgress_;
        if (deps_.view) deps_.view->setFirstItemTitle(*downloadProgress_);
        downloadStatus_->post(DownloadStatus::progress(*downloadProgress_, percent));
        return;
    }
    // When the text is cleared, a full rebuild brings back the state line from stateLine, and
    // observers are told the status was cleared.
    buildMenu();
    downloadStatus_->post(downloadProgress_ ? DownloadStatus::progress(*downloadProgress_, percent)
                                            : DownloadStatus::cleared());
}

// MARK: menu

bool StatusBarController::welcomeCompleted() const {
    // False when there is no defaults store.
    return deps_.userDefaults && deps_.userDefaults->boolForKey(UserDefaults::welcomeCompletedKey);
}

std::string StatusBarController::stateLine(const Config& config, bool welcome) const {
    // Download progress text replaces the state line whatever the kind.
    if (downloadProgress_) return *downloadProgress_;
    switch (state_.kind) {
    case Kind::idle: {
        if (!welcome) return "Parlo is not set up yet";
        // front() needs at least one configured hotkey.
        std::string hotkey = ShortcutFormatter::display(config.hotkeys.front());
        if (deps_.firingKey) {
            // When firingKey is given, its key text replaces the shortcut's display; when nothing
            // fires, the line names what is missing instead.
            const FiringKey key = deps_.firingKey(hotkey);
            if (!key.fires()) return "No key for Parlo: " + key.missing;
            hotkey = key.key;
        }
        // An unset toggleMode counts as hold-to-talk.
        if (config.toggleMode.value_or(false)) return "Ready. Press " + hotkey + " to start and stop";
        return "Ready. Hold " + hotkey + " to talk";
    }
    case Kind::recording: return "Listening…";
    case Kind::transcribing: return "Turning speech into text…";
    case Kind::downloading: return "Downloading the speech model…";
    case Kind::copiedToClipboard: return "Copied to the clipboard";
    case Kind::error: return state_.message;
    case Kind::waitingForPermission: break;
    }
    // waitingForPermission has no state line, because buildMenu shows permission items in its
    // place.
    return {};
}

StatusMenuItem StatusBarController::recentRecordingsItem(const std::vector<Recording>& recordings) {
    StatusMenuItem item;
    item.title = "Recent Recordings";
    item.enabled = true;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        // The path is copied per item so each action keeps its own path.
        const std::filesystem::path url = recordings[i].url;
        item.submenu.push_back(actionItem(
            dateFormatter_->format(recordings[i].date) + " (" + std::to_string(i + 1) + ")",
            weakCallback(self_, [url](StatusBarController& self) {
                if (self.reprocessHandler_) self.reprocessHandler_(url);
            })));
    }
    // An empty list still gets the submenu, holding one disabled line.
    if (item.submenu.empty()) item.submenu.push_back(disabledItem("No recordings"));
    return item;
}

void StatusBarController::buildMenu() {
    ++menuBuildCount_;
    // The config is reloaded on every build, so the menu follows saved changes.
    const Config config = deps_.loadConfig ? deps_.loadConfig() : Config::load();
    const bool welcome = welcomeCompleted();

    StatusMenu menu;
    // The opener is captured by value, and the item does nothing if it is unset.
    const auto permissionItem = [open = deps_.openAccessibilitySettings](const std::string& title) {
        return actionItem(title, [open] {
            if (open) open();
        });
    };
    // A consent title, when given, replaces both accessibility items.
    if (state_.kind == Kind::waitingForPermission && !deps_.consentItemTitle.empty()) {
        menu.push_back(permissionItem(deps_.consentItemTitle));
    } else if (state_.kind == Kind::waitingForPermission) {
        menu.push_back(permissionItem("Turn On Accessibility…"));
        menu.push_back(disabledItem("If already on, turn Parlo off, then on"));
    } else {
        menu.push_back(disabledItem(stateLine(config, welcome)));
        // Try Again appears only in an error state that has a retry set.
        if (state_.isError() && tryAgain_) menu.push_back(actionItem("Try Again", weakAction(&StatusBarController::tryAgain)));
        if (!deps_.consentItemTitle.empty() && deps_.consentRefused && deps_.consentRefused())
            menu.push_back(permissionItem(deps_.consentItemTitle));
    }
    menu.push_back(StatusMenuItem::separatorItem());

    // While "Copied!" shows, the item stays disabled until the delayed rebuild resets
    // copiedFeedback_.
    const bool canCopy = !copiedFeedback_ && deps_.lastDictation && deps_.lastDictation().has_value();
    StatusMenuItem copy = disabledItem(copiedFeedback_ ? "Copied!" : "Copy Last Dictation");
    copy.keyEquivalent = "c";
    if (canCopy) {
        copy.enabled = true;
        copy.action = weakAction(&StatusBarController::copyLastTranscription);
    }
    menu.push_back(std::move(copy));

    // With no recordings kept, the one failed take is still there to transcribe again.
    const bool keepsRecordings = Config::effectiveMaxRecordings(config.maxRecordings) != 0;
    std::vector<Recording> recordings = deps_.listRecordings ? deps_.listRecordings() : RecordingStore::listRecordings();
    if (!keepsRecordings)
        std::erase_if(recordings, [](const Recording& recording) { return !RecordingStore::isFailedTake(recording.url); });
    // When recordings are kept, the submenu always appears, possibly with "No recordings";
    // otherwise it appears only when a failed take exists.
    if (keepsRecordings || !recordings.empty()) menu.push_back(recentRecordingsItem(recordings));
    menu.push_back(StatusMenuItem::separatorItem());

    if (!welcome) menu.push_back(actionItem("Set Up Parlo…", weakAction(&StatusBarController::openWelcome)));
    menu.push_back(actionItem("Settings…", weakAction(&StatusBarController::openSettings), ","));
    menu.push_back(StatusMenuItem::separatorItem());
    menu.push_back(actionItem("Quit Parlo", [quit = deps_.quit] {
        if (quit) quit();
    }, "q"));

    menu_ = std::move(menu);
    // Tells updateDownloadProgress that menu_.front() exists for its fast path.
    hasStateMenuItem_ = true;
    if (deps_.view) deps_.view->setMenu(menu_);
}

void StatusBarController::copyLastTranscription() {
    const auto text = deps_.lastDictation ? deps_.lastDictation() : std::nullopt;
    // Without text or a pasteboard, nothing is copied and no feedback is shown.
    if (!text || !deps_.pasteboard) return;
    deps_.pasteboard->clearContents();
    deps_.pasteboard->setString(*text, TextInsertionPasteboard::stringType);
    copiedFeedback_ = true;
    buildMenu();
    // After copiedFeedbackSeconds the flag drops and a rebuild brings back "Copy Last Dictation".
    if (deps_.mainQueue)
        deps_.mainQueue->asyncAfter(MainQueue::Duration(copiedFeedbackSeconds),
                                    weakCallback(self_, [](StatusBarController& self) {
                                        self.copiedFeedback_ = false;
                                        self.buildMenu();
                                    }));
}

void StatusBarController::openSettings() {
    if (deps_.showSettings) deps_.showSettings();
}

void StatusBarController::offerTryAgain(std::function<void()> retry) {
    // A retry offered outside an error state is dropped.
    tryAgain_ = state_.isError() ? std::move(retry) : nullptr;
    buildMenu();
}

void StatusBarController::tryAgain() {
    // The retry is taken out and cleared before it runs, so the menu loses Try Again, and a retry
    // that calls offerTryAgain again keeps its new callback.
    auto retry = std::move(tryAgain_);
    tryAgain_ = nullptr;
    buildMenu();
    if (retry) retry();
}

void StatusBarController::openWelcome() {
    if (deps_.showWelcome) deps_.showWelcome();
}

}  // namespace parlo
