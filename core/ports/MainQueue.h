#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace parlo {

// Handle of a repeating timer; invalidating it (or destroying every copy) stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main thread's queue: user interface, hotkey callbacks, state changes and insertion run here.
// The application backs it with Qt's event loop; unit tests back it with a loop in virtual time.
class MainQueue {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::duration<double>;  // seconds

    virtual ~MainQueue() = default;

    // Runs the task on the main thread, later, in submission order. Callable from any thread.
    virtual void async(Task task) = 0;
    // Runs the task once on the main thread after the delay. Callable from any thread.
    virtual void asyncAfter(Duration delay, Task task) = 0;
    // Runs the task on the main thread every interval until the timer is invalidated. Main thread only.
    [[nodiscard]] virtual std::shared_ptr<Timer> scheduleRepeating(Duration interval, Task task) = 0;
    // True when the caller is on the main thread.
    virtual bool isMainThread() const = 0;
};

// The global concurrent queue (user-initiated quality of service): setup, transcriptions, downloads.
class GlobalQueue {
public:
    virtual ~GlobalQueue() = default;
    virtual void async(std::function<void()> task) = 0;
};

}  // namespace parlo
