#include "menubar/StatusBarController.h"

namespace parlo {

void StatusBarController::setState(State state) { state_ = std::move(state); }

void StatusBarController::buildMenu() { ++menuBuildCount_; }

void StatusBarController::updateDownloadProgress(std::optional<std::string> text, double percent) {
    downloadProgress_ = std::move(text);
    downloadPercent_ = percent;
    buildMenu();
}

}  // namespace parlo
