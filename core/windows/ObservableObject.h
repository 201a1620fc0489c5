#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace parlo {

// Change notification for the window models: a model calls publish() after its published
// properties changed, and every observer (a view) reads them afresh. Main thread only.
class ObservableObject {
public:
    using Observer = std::function<void()>;

    // Keeps the observer registered while it lives.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    ObservableObject();
    virtual ~ObservableObject();
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    [[nodiscard]] std::unique_ptr<Subscription> observe(Observer observer);

protected:
    void publish();

private:
    struct Entry;
    class Registration;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_;
};

}  // namespace parlo
