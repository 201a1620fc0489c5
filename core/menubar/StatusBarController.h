#pragma once

#include "config/Config.h"
#include "audio/Recording.h"
#include "menubar/DisplayDateFormatter.h"
#include "speech/DownloadStatusCenter.h"
#include "menubar/IconDrawing.h"
#include "menubar/StatusBarState.h"
#include "menubar/StatusImage.h"
#include "menubar/StatusItemView.h"
#include "menubar/StatusMenuItem.h"
#include "ports/FiringKey.h"
#include "ports/MainQueue.h"
#include "ports/TextInsertionPasteboard.h"
#include "ports/UserDefaults.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// The status item: the pipeline's state with its icon and animation, the download progress line and
// ring, the download-status broadcast, and the menu built from all of it.
// Main thread only. The application controller is the only writer of the state.
class StatusBarController {
public:
    using State = StatusBarState;
    using ReprocessHandler = std::function<void(const std::filesystem::path&)>;

    // What the controller reaches outside itself. Every member may be left empty, so a default
    // Dependencies{} gives a working controller without a desktop (for tests):
    // - view: the tray that draws and shows icons and the menu; none: nothing is shown.
    // - mainQueue: images are set and animation timers and the "Copied!" delay run here; none:
    //   images are set at once, animations stay on their first frame and "Copied!" stays.
    // - userDefaults: "welcomeCompleted"; none: the welcome counts as not completed.
    // - lastDictation: the application controller's last dictation, if any; none: never any.
    // - pasteboard: where "Copy Last Dictation" puts the text; none: the copy does nothing.
    // - showSettings, showWelcome: open those windows; none: those items do nothing.
    // - openAccessibilitySettings: "Turn On Accessibility…"; none: the item does nothing.
    // - quit: "Quit Parlo", the application's normal termination; none: the item does nothing.
    // - downloadStatus: where download status is posted; none: the controller makes its own.
    // - loadConfig, listRecordings: what the menu shows; none: Config::load() and
    //   RecordingStore::listRecordings().
    // - dateFormatter: dates of the recordings; none: the user's locale and time zone.
    struct Dependencies {
        std::shared_ptr<StatusItemView> view{};
        std::shared_ptr<MainQueue> mainQueue{};
        std::shared_ptr<UserDefaults> userDefaults{};
        std::function<std::optional<std::string>()> lastDictation{};
        std::shared_ptr<TextInsertionPasteboard> pasteboard{};
        std::function<void()> showSettings{};
        std::function<void()> showWelcome{};
        std::function<void()> openAccessibilitySettings{};
        // Where the desktop asks for a consent of its own instead: the item that asks again, naming it.
        std::string consentItemTitle{};
        // Whether the desktop refuses that consent now: the item then stays offered under the
        // state line (which says so); null: never refused.
        std::function<bool()> consentRefused{};
        std::function<void()> quit{};
        std::shared_ptr<DownloadStatusCenter> downloadStatus{};
        std::function<Config()> loadConfig{};
        std::function<std::vector<Recording>()> listRecordings{};
        // The key that starts a take, given the configured hotkey as displayed: the desktop's or the
        // compositor's key where one of them owns it, or none yet; null: the configured hotkey.
        std::function<FiringKey(const std::string& configured)> firingKey{};
        std::shared_ptr<const DisplayDateFormatter> dateFormatter{};
    };

    static constexpr double animationInterval = 1.0 / 30;
    static constexpr double copiedFeedbackSeconds = 2;

    // Shows the logo and builds the menu.
    StatusBarController();
    explicit StatusBarController(Dependencies dependencies);
    virtual ~StatusBarController();
    StatusBarController(const StatusBarController&) = delete;
    StatusBarController& operator=(const StatusBarController&) = delete;

    const State& state() const { return state_; }
    // Every assignment, also of the same state, updates the icon (an animation restarts at its first
    // frame); leaving downloading for an error clears the download line and posts the problem.
    // The menu is not rebuilt: writers call buildMenu() where it has to follow.
    void setState(State state);

    // While the error now shown stays, the menu offers "Try Again" under it, which withdraws the
    // offer and runs `retry`; the next other state withdraws it too. Rebuilds the menu.
    void offerTryAgain(std::function<void()> retry);

    // Builds the menu afresh from what it shows (state or download line, configuration, recordings)
    // and hands it to the view.
    void buildMenu();

    // text set: the download line replaces the state line; absent: the line is cleared. While
    // downloading the ring shows `percent` (0 to 100) at once and on every tick while above 0.
    void updateDownloadProgress(std::optional<std::string> text, double percent);
    const std::optional<std::string>& downloadProgress() const { return downloadProgress_; }
    double downloadPercent() const { return downloadPercent_; }

    void setReprocessHandler(ReprocessHandler handler) { reprocessHandler_ = std::move(handler); }
    const ReprocessHandler& reprocessHandler() const { return reprocessHandler_; }

    // Menu actions.
    void copyLastTranscription();
    void openSettings();
    void openWelcome();
    void tryAgain();

    // Draws the current icon again (the desktop's colours changed); an animation keeps its frame.
    void redrawIcon();

    // The menu last handed to the view, and how many times it was built.
    const StatusMenu& menu() const { return menu_; }
    int menuBuildCount() const { return menuBuildCount_; }
    bool copiedFeedback() const { return copiedFeedback_; }
    int animationFrame() const { return animationFrame_; }
    bool isAnimating() const { return animationTimer_ != nullptr; }

private:
    void updateIcon();
    void startAnimation();
    void drawFrames();
    void tick();
    IconDrawing frameDrawing(int frame) const;
    const std::vector<std::shared_ptr<const StatusImage>>& icons(StatusBarState::Kind kind);
    std::shared_ptr<const StatusImage> progressIcon();
    void show(std::shared_ptr<const StatusImage> image);
    std::shared_ptr<const StatusImage> draw(const IconDrawing& drawing) const;
    std::string stateLine(const Config& config, bool welcomeCompleted) const;
    StatusMenuItem recentRecordingsItem(const std::vector<Recording>& recordings);
    bool welcomeCompleted() const;
    // Wraps a member call so that it does nothing once the controller is gone.
    std::function<void()> weakAction(void (StatusBarController::*member)());

    Dependencies deps_;
    std::shared_ptr<DownloadStatusCenter> downloadStatus_;
    std::shared_ptr<const DisplayDateFormatter> dateFormatter_;
    // Not owning: callbacks hold it weakly and stop working once the controller is destroyed.
    std::shared_ptr<StatusBarController> self_;

    std::shared_ptr<Timer> animationTimer_;
    int animationFrame_ = 0;
    std::vector<std::shared_ptr<const StatusImage>> animationFrames_;
    // Each state's icon or frames, drawn once until the colours change: a tray keeps every new
    // image it is shown in caches of its own, so drawing afresh for each dictation would pile up.
    std::map<StatusBarState::Kind, std::vector<std::shared_ptr<const StatusImage>>> drawnIcons_;
    std::map<int, std::shared_ptr<const StatusImage>> progressIcons_;  // by whole percent
    std::optional<std::string> downloadProgress_;
    double downloadPercent_ = 0;
    bool copiedFeedback_ = false;
    StatusMenu menu_;
    bool hasStateMenuItem_ = false;
    ReprocessHandler reprocessHandler_;
    std::function<void()> tryAgain_;
    State state_ = State::idle();
    int menuBuildCount_ = 0;
};

}  // namespace parlo
