#include "platform/ThreadPoolGlobalQueue.h"

#include "text/Diagnostics.h"

#include <exception>

namespace parlo {

ThreadPoolGlobalQueue::~ThreadPoolGlobalQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPoolGlobalQueue::async(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Each idle worker is promised to one waiting task; start a worker for any task beyond that.
    if (idle_ >= tasks_.size()) {
        wake_.notify_one();
    } else {
        workers_.emplace_back([this] { work(); });
    }
}

std::size_t ThreadPoolGlobalQueue::workerCount() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void ThreadPoolGlobalQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;  // stopping and drained
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& error) {
            // An escaped error must not end the process from a worker thread.
            Diagnostics::warn(std::string("background task failed: ") + error.what());
        } catch (...) {
            Diagnostics::warn("background task failed");
        }
        lock.lock();
    }
}

}  // namespace parlo
