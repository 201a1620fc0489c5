#include "ports/SerialQueue.h"

#include <exception>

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
    if (isCurrent()) {
        block();
        return;
    }
    // The hand-off lives in the caller's frame. The queue thread stores the outcome and signals while
    // holding the lock, so it never touches the frame once the caller can see the block finished;
    // an exception leaves its catch block before it is handed over, so the caller owns it alone.
    struct HandOff {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;
    } handOff;
    async([&block, &handOff] {
        std::exception_ptr error;
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(handOff.mutex);
        handOff.error = std::move(error);
        handOff.done = true;
        handOff.finished.notify_one();
    });
    std::unique_lock lock(handOff.mutex);
    handOff.finished.wait(lock, [&handOff] { return handOff.done; });
    if (handOff.error) std::rethrow_exception(handOff.error);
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
