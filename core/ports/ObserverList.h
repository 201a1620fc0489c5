#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace parlo {

// Keeps one observer registered while it lives.
class ObserverRegistration {
public:
    virtual ~ObserverRegistration() = default;
};

// Observers called in the order they registered. One thread only (the main thread, for every
// user). An observer may register or drop others, itself included, while it is being called; the
// list may go before its registrations.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    [[nodiscard]] std::unique_ptr<ObserverRegistration> add(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), false});
        entries_->push_back(entry);
        return std::make_unique<Registration>(entries_, entry);
    }

    void notify(Args... args) const {
        const auto snapshot = *entries_;
        for (const auto& entry : snapshot)
            if (!entry->removed) entry->observer(args...);
    }

private:
    struct Entry {
        Observer observer;
        bool removed = false;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    class Registration : public ObserverRegistration {
    public:
        Registration(std::weak_ptr<Entries> entries, std::shared_ptr<Entry> entry)
            : entries_(std::move(entries)), entry_(std::move(entry)) {}
        ~Registration() override {
            entry_->removed = true;
            if (auto entries = entries_.lock()) std::erase(*entries, entry_);
        }

    private:
        std::weak_ptr<Entries> entries_;
        std::shared_ptr<Entry> entry_;
    };

    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace parlo
