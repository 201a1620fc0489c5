/*
 * Gives each observer a token from 1 upward, and lets a test post an event to every observer
 * registered for it, in token order.
 */
#pragma once

#include "ports/PowerEvents.h"

#include <map>
#include <utility>

namespace parlo::test {

class FakePowerEvents : public PowerEvents {
public:
    Token addObserver(Event event, std::function<void()> handler) override {
        observers_[next_] = {event, std::move(handler)};
        return next_++;
    }
    void removeObserver(Token token) override { observers_.erase(token); }
    void post(Event event) {
        // post walks a copy, so an observer removed during delivery still gets this event and the
        // loop is not disturbed.
        auto observers = observers_;
        for (auto& [token, observer] : observers)
            if (observer.first == event) observer.second();
    }
    std::size_t count() const { return observers_.size(); }

private:
    Token next_ = 1;
    std::map<Token, std::pair<Event, std::function<void()>>> observers_;
};

}  // namespace parlo::test
