#pragma once

#include "speech/DownloadStatus.h"
#include "ports/ObserverList.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace parlo {

// The in-process notification centre of the "ParloDownloadStatus" broadcast: the status bar
// controller posts the model download's progress, the settings and welcome windows listen.
// Main thread only: posts come from the main thread and each observer is called there, at once, in
// the order of registration.
class DownloadStatusCenter {
public:
    static constexpr std::string_view parloDownloadStatus = "ParloDownloadStatus";

    using Observer = std::function<void(const DownloadStatus&)>;

    // Keeps the observer registered while it lives; dropping it unregisters, also during a post.
    using Observation = ObserverRegistration;

    DownloadStatusCenter();
    ~DownloadStatusCenter();
    DownloadStatusCenter(const DownloadStatusCenter&) = delete;
    DownloadStatusCenter& operator=(const DownloadStatusCenter&) = delete;

    [[nodiscard]] std::unique_ptr<Observation> addObserver(Observer observer);
    void post(const DownloadStatus& status);

private:
    ObserverList<const DownloadStatus&> observers_;
};

}  // namespace parlo
