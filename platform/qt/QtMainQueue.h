#pragma once

#include <memory>

#include "ports/MainQueue.h"

class QObject;

namespace parlo {

// The main queue on Qt's event loop. Create it on the thread that runs QCoreApplication::exec(),
// after the application object. async and asyncAfter may be called from any thread; tasks pending
// when the queue is destroyed are dropped.
class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    std::shared_ptr<Timer> scheduleRepeating(Duration interval, Task task) override;
    bool isMainThread() const override;

private:
    // Lives on the main thread; queued calls and timers are bound to it.
    std::unique_ptr<QObject> context_;
};

}  // namespace parlo
