#pragma once

#include "ports/ObserverList.h"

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
    using Subscription = ObserverRegistration;

    ObservableObject();
    virtual ~ObservableObject();
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    [[nodiscard]] std::unique_ptr<Subscription> observe(Observer observer);

protected:
    void publish();

private:
    ObserverList<> observers_;
};

}  // namespace parlo
