#pragma once

#include <cstdint>
#include <functional>

namespace parlo {

// The machine going to sleep and waking up. Handlers run on the main thread. Where the platform
// cannot tell (no system bus), observers are registered and simply never called.
class PowerEvents {
public:
    using Token = std::uint64_t;
    enum class Event { willSleep, didWake };

    virtual ~PowerEvents() = default;
    virtual Token addObserver(Event event, std::function<void()> handler) = 0;
    virtual void removeObserver(Token token) = 0;
};

}  // namespace parlo
