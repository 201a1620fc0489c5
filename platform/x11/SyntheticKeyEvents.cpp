#include "x11/SyntheticKeyEvents.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace parlo {

namespace {

using Clock = std::chrono::steady_clock;
// The events are on the server before the sender's XSync returns; the monitor reads them within
// milliseconds. A fake release of a key the server did not see pressed never arrives at all.
constexpr auto kLifetime = std::chrono::seconds(1);

struct Expected {
    unsigned xKeyCode;
    bool press;
    Clock::time_point deadline;
};

std::mutex mutex;
std::deque<Expected> expected;
std::atomic<bool> anyPending{false};

void forgetExpired(Clock::time_point now) {
    std::erase_if(expected, [now](const Expected& entry) { return entry.deadline < now; });
}

}  // namespace

void SyntheticKeyEvents::expect(unsigned xKeyCode, bool press) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    forgetExpired(now);
    expected.push_back({xKeyCode, press, now + kLifetime});
    anyPending = true;
}

bool SyntheticKeyEvents::pending() {
    if (!anyPending) return false;
    std::lock_guard lock(mutex);
    forgetExpired(Clock::now());
    anyPending = !expected.empty();
    return anyPending;
}

bool SyntheticKeyEvents::consume(unsigned xKeyCode, bool press) {
    std::lock_guard lock(mutex);
    forgetExpired(Clock::now());
    const auto found = std::find_if(expected.begin(), expected.end(), [&](const Expected& entry) {
        return entry.xKeyCode == xKeyCode && entry.press == press;
    });
    const bool met = found != expected.end();
    if (met) expected.erase(found);
    anyPending = !expected.empty();
    return met;
}

}  // namespace parlo
