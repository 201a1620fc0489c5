/*
 * Passes each registration and each post straight to the observer list, which holds all of the
 * centre's state.
 */
#include "speech/DownloadStatusCenter.h"

namespace parlo {

DownloadStatusCenter::DownloadStatusCenter() = default;

DownloadStatusCenter::~DownloadStatusCenter() = default;

std::unique_ptr<DownloadStatusCenter::Observation> DownloadStatusCenter::addObserver(Observer observer) {
    return observers_.add(std::move(observer));
}

void DownloadStatusCenter::post(const DownloadStatus& status) { observers_.notify(status); }

}  // namespace parlo
