#include "windows/ObservableObject.h"

namespace parlo {

ObservableObject::ObservableObject() = default;

ObservableObject::~ObservableObject() = default;

std::unique_ptr<ObservableObject::Subscription> ObservableObject::observe(Observer observer) {
    // A view may outlive its model by a moment while a window is torn down: the list allows it.
    return observers_.add(std::move(observer));
}

// An observer may close its window, and with it unregister itself or others.
void ObservableObject::publish() { observers_.notify(); }

}  // namespace parlo
