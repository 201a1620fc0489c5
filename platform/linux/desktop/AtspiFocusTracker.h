#pragma once

#include "platform/FocusQuery.h"

#include <memory>
#include <mutex>
#include <thread>

namespace parlo {

// Follows the keyboard focus through AT-SPI focus and window events on a thread of its own, so
// asking for it costs a lock instead of a walk through the focused application's tree (hundreds of
// D-Bus calls in a large form). One tracker serves the whole process, since the AT-SPI client
// library is not thread-safe: every AT-SPI call of this process happens on the tracker's thread.
// On start, and when a window is activated, the focused object is looked up once in that window.
class AtspiFocusTracker {
public:
    struct Focus {
        FocusReport report;
        unsigned long xFocus = 0;  // the X input focus when the report was made
    };

    // The process's tracker, started on first use and stopped when the last holder lets go.
    static std::shared_ptr<AtspiFocusTracker> shared();
    ~AtspiFocusTracker();
    AtspiFocusTracker(const AtspiFocusTracker&) = delete;
    AtspiFocusTracker& operator=(const AtspiFocusTracker&) = delete;

    // The latest report; undetermined until the first one. Any thread.
    Focus current() const;

private:
    struct Private {};

public:
    explicit AtspiFocusTracker(Private);

private:
    struct Loop;
    void run();
    void publish(const Focus& focus);

    mutable std::mutex mutex_;
    Focus focus_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace parlo
