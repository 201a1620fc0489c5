#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace parlo {

// A serial queue on its own thread: blocks run one at a time, in order. `sync` from the queue's own
// thread runs the block inline, so a queue operation calling another one cannot deadlock.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // drains pending blocks, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> block);
    void sync(const std::function<void()>& block);
    bool isCurrent() const;

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace parlo
