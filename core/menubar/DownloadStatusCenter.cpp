/*
 * Keeps download-status observers as shared entries in a shared vector. addObserver returns a
 * Registration that, when destroyed, marks its entry removed and erases it from the vector. post
 * calls every entry not marked removed, working from a copy of the vector.
 */
#include "menubar/DownloadStatusCenter.h"

#include <algorithm>

namespace parlo {

struct DownloadStatusCenter::Entry {
    Observer observer;
    // Set when the observer unregisters, so a post already looping over a snapshot skips it.
    bool removed = false;
};

class DownloadStatusCenter::Registration : public Observation {
public:
    Registration(std::weak_ptr<std::vector<std::shared_ptr<Entry>>> entries, std::shared_ptr<Entry> entry)
        : entries_(std::move(entries)), entry_(std::move(entry)) {}
    ~Registration() override {
        entry_->removed = true;
        // The lock fails once the centre is gone; the removed flag is set either way.
        if (auto entries = entries_.lock()) std::erase(*entries, entry_);
    }

private:
    // The centre may go first; then there is nothing to unregister from.
    std::weak_ptr<std::vector<std::shared_ptr<Entry>>> entries_;
    std::shared_ptr<Entry> entry_;
};

// The vector sits behind a shared_ptr so Registrations can hold a weak reference to it and outlive
// the centre.
DownloadStatusCenter::DownloadStatusCenter() : entries_(std::make_shared<std::vector<std::shared_ptr<Entry>>>()) {}

DownloadStatusCenter::~DownloadStatusCenter() = default;

std::unique_ptr<DownloadStatusCenter::Observation> DownloadStatusCenter::addObserver(Observer observer) {
    auto entry = std::make_shared<Entry>(Entry{std::move(observer), false});
    entries_->push_back(entry);
    return std::make_unique<Registration>(entries_, entry);
}

void DownloadStatusCenter::post(const DownloadStatus& status) {
    // Observers may register or unregister others while being called.
    const auto snapshot = *entries_;
    for (const auto& entry : snapshot)
        if (!entry->removed) entry->observer(status);
}

}  // namespace parlo
