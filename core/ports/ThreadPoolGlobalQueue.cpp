#include "ports/ThreadPoolGlobalQueue.h"

#include "ports/BackgroundTask.h"

#include <algorithm>

namespace parlo {

ThreadPoolGlobalQueue::ThreadPoolGlobalQueue(Limits limits)
    : limits_{std::max<std::size_t>(limits.maxWorkers, 1), limits.idleLifetime} {}

ThreadPoolGlobalQueue::~ThreadPoolGlobalQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Workers never leave the list once stopping, so it can be joined outside the lock.
    for (auto& worker : workers_) worker.join();
    joinEnded();
}

void ThreadPoolGlobalQueue::async(std::function<void()> task) {
    joinEnded();
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Each idle worker is promised to one waiting task; start a worker for any task beyond that,
    // unless the cap is reached: then the task waits for the next worker to finish.
    if (idle_ >= tasks_.size() || workers_.size() >= limits_.maxWorkers) {
        wake_.notify_one();
    } else {
        workers_.emplace_back();
        workers_.back() = std::thread([this, self = std::prev(workers_.end())] { work(self); });
    }
}

std::size_t ThreadPoolGlobalQueue::workerCount() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void ThreadPoolGlobalQueue::joinEnded() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    for (auto& thread : ended) thread.join();
}

void ThreadPoolGlobalQueue::work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken =
            wake_.wait_for(lock, limits_.idleLifetime, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (!woken) {
            // Idle for its whole lifetime: hand our own thread object to the next caller to join.
            ended_.push_back(std::move(*self));
            workers_.erase(self);
            return;
        }
        if (tasks_.empty()) return;  // stopping and drained
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        BackgroundTask::run(task);
        task = nullptr;  // what the task holds goes before the worker waits again
        lock.lock();
    }
}

}  // namespace parlo
