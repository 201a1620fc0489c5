#pragma once

#include "ports/MainQueue.h"

#include <deque>
#include <functional>
#include <mutex>

namespace parlo::test {

// A global queue that runs nothing until the test says so, on the test's own thread, so background
// work interleaves with main-queue work in an order the test chooses.
class ManualGlobalQueue : public GlobalQueue {
public:
    void async(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs queued tasks (and those they queue) until none is left; returns how many ran.
    std::size_t runAll() {
        std::size_t count = 0;
        while (auto task = next()) {
            task();
            ++count;
        }
        return count;
    }
    // The oldest queued task, taken off the queue for the test to run where it likes; empty when none.
    std::function<void()> takeNext() { return next(); }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

private:
    std::function<void()> next() {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return {};
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace parlo::test
