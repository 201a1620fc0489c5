#pragma once

#include "menubar/StatusBarState.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace parlo {

// The status item: the pipeline's state, the download progress line and the menu built from them.
// Main thread only. The application controller is the only writer of the state.
class StatusBarController {
public:
    using State = StatusBarState;
    using ReprocessHandler = std::function<void(const std::filesystem::path&)>;

    StatusBarController() = default;
    virtual ~StatusBarController() = default;
    StatusBarController(const StatusBarController&) = delete;
    StatusBarController& operator=(const StatusBarController&) = delete;

    const State& state() const { return state_; }
    void setState(State state);

    // Builds the menu afresh from what it shows (state or download line, configuration, recordings).
    void buildMenu();

    // text set: the download line replaces the state line; absent: the line is cleared.
    void updateDownloadProgress(std::optional<std::string> text, double percent);
    const std::optional<std::string>& downloadProgress() const { return downloadProgress_; }
    double downloadPercent() const { return downloadPercent_; }

    void setReprocessHandler(ReprocessHandler handler) { reprocessHandler_ = std::move(handler); }
    const ReprocessHandler& reprocessHandler() const { return reprocessHandler_; }

    int menuBuildCount() const { return menuBuildCount_; }

private:
    State state_ = State::idle();
    std::optional<std::string> downloadProgress_;
    double downloadPercent_ = 0;
    ReprocessHandler reprocessHandler_;
    int menuBuildCount_ = 0;
};

}  // namespace parlo
