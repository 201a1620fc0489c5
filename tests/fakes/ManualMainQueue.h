#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ports/MainQueue.h"

namespace parlo::test {

// A main queue in virtual time for unit tests. Nothing runs until the test pumps it: runUntilIdle()
// runs what is due now, advance(seconds) moves the clock and runs every delay and timer that falls
// due on the way, each at its own moment. The thread that constructs it is the main thread; other
// threads may post to it, and runUntil() waits (in real time) for their posts.
class ManualMainQueue : public MainQueue {
public:
    ManualMainQueue();
    ~ManualMainQueue() override;
    ManualMainQueue(const ManualMainQueue&) = delete;
    ManualMainQueue& operator=(const ManualMainQueue&) = delete;

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    std::shared_ptr<Timer> scheduleRepeating(Duration interval, Task task) override;
    bool isMainThread() const override;

    // Virtual seconds since construction.
    double now() const;
    // Runs every task due at the current virtual time, including those they post for now.
    // Returns how many ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `seconds`, running due tasks in time order (ties in posting
    // order) with the clock set to each one's due time. Returns how many ran.
    std::size_t advance(double seconds);
    // Runs due tasks, waiting in real time for posts from other threads, until `condition` holds
    // or the timeout passes. Virtual time does not move. Returns whether the condition held.
    bool runUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Tasks and live repeating timers still waiting.
    std::size_t pendingCount() const;
    // Virtual time at which the next task falls due, if any is waiting.
    std::optional<double> nextDueTime() const;

private:
    using Nanos = std::chrono::nanoseconds;
    class ManualTimer;
    struct Entry {
        Nanos due;
        std::uint64_t sequence;
        Task task;                           // one-shot tasks
        std::weak_ptr<ManualTimer> timer;    // repeating timers: dropping every handle stops them
    };

    void pruneDeadTimersLocked();
    // Takes the earliest entry due at or before `limit`, or nothing.
    std::optional<Entry> popDue(Nanos limit);
    void run(Entry entry);

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Entry> entries_;
    std::uint64_t nextSequence_ = 0;
    Nanos now_{0};
};

}  // namespace parlo::test
