#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"

namespace parlo {

// The global concurrent queue: tasks run on worker threads, several at once. A task never waits
// for a free worker: when all are busy (a transcription, a download blocked on its semaphore, the
// setup waiting for a permission answer) a new worker starts, so blocking tasks cannot starve the
// others. Workers stay for later tasks. The destructor runs what is queued, then joins.
class ThreadPoolGlobalQueue : public GlobalQueue {
public:
    ThreadPoolGlobalQueue() = default;
    ~ThreadPoolGlobalQueue() override;
    ThreadPoolGlobalQueue(const ThreadPoolGlobalQueue&) = delete;
    ThreadPoolGlobalQueue& operator=(const ThreadPoolGlobalQueue&) = delete;

    void async(std::function<void()> task) override;
    std::size_t workerCount() const;

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace parlo
