#include "windows/ObservableObject.h"

#include <algorithm>

namespace parlo {

struct ObservableObject::Entry {
    Observer observer;
    bool removed = false;
};

class ObservableObject::Registration : public Subscription {
public:
    Registration(std::weak_ptr<std::vector<std::shared_ptr<Entry>>> entries, std::shared_ptr<Entry> entry)
        : entries_(std::move(entries)), entry_(std::move(entry)) {}
    ~Registration() override {
        entry_->removed = true;
        if (auto entries = entries_.lock()) std::erase(*entries, entry_);
    }

private:
    // A view may outlive its model by a moment while a window is torn down.
    std::weak_ptr<std::vector<std::shared_ptr<Entry>>> entries_;
    std::shared_ptr<Entry> entry_;
};

ObservableObject::ObservableObject() : entries_(std::make_shared<std::vector<std::shared_ptr<Entry>>>()) {}

ObservableObject::~ObservableObject() = default;

std::unique_ptr<ObservableObject::Subscription> ObservableObject::observe(Observer observer) {
    auto entry = std::make_shared<Entry>(Entry{std::move(observer), false});
    entries_->push_back(entry);
    return std::make_unique<Registration>(entries_, entry);
}

void ObservableObject::publish() {
    // An observer may close its window, and with it unregister itself or others.
    const auto snapshot = *entries_;
    for (const auto& entry : snapshot)
        if (!entry->removed) entry->observer();
}

}  // namespace parlo
