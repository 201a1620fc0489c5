/*
 * Runs blocks one at a time, in the order they were queued, on one thread started by the
 * constructor. async queues a block under the mutex and wakes that thread; sync waits on a promise
 * for its block to finish. The destructor sets stopping_, lets run() finish every queued block,
 * then joins.
 */
#include "platform/SerialQueue.h"

#include <future>

namespace parlo {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
    // On the queue's own thread, waiting for a queued block would deadlock, so the block runs
    // inline.
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // Rethrows here whatever the block threw.
    finished.get();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run() {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (blocks_.empty()) return;  // stopping and drained
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
    }
}

}  // namespace parlo
