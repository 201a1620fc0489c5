#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "ports/MainQueue.h"

namespace parlo {

// The global concurrent queue: tasks run on worker threads, several at once. While fewer than
// `maxWorkers` exist, a task never waits for a free worker: when all are busy (a transcription, a
// download blocked on its semaphore, the setup waiting for a permission answer) a new worker
// starts, so blocking tasks cannot starve the others. At the cap, tasks wait in order for the next
// free worker: a burst of work cannot grow the process without bound. A worker idle for
// `idleLifetime` ends, so the pool shrinks back after a burst. The destructor runs what is queued,
// then joins.
class ThreadPoolGlobalQueue : public GlobalQueue {
public:
    struct Limits {
        std::size_t maxWorkers = 16;
        std::chrono::milliseconds idleLifetime = std::chrono::seconds(30);
    };
    ThreadPoolGlobalQueue() : ThreadPoolGlobalQueue(Limits{}) {}
    explicit ThreadPoolGlobalQueue(Limits limits);
    ~ThreadPoolGlobalQueue() override;
    ThreadPoolGlobalQueue(const ThreadPoolGlobalQueue&) = delete;
    ThreadPoolGlobalQueue& operator=(const ThreadPoolGlobalQueue&) = delete;

    void async(std::function<void()> task) override;
    // Workers alive now (busy or idle).
    std::size_t workerCount() const;

private:
    void work(std::list<std::thread>::iterator self);
    void joinEnded();

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> workers_;
    std::vector<std::thread> ended_;  // left by workers that timed out; joined by the next caller
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace parlo
