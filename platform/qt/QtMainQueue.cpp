#include "QtMainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace parlo {

namespace {

std::chrono::milliseconds toMilliseconds(MainQueue::Duration duration) {
    return std::max(std::chrono::milliseconds(0), std::chrono::round<std::chrono::milliseconds>(duration));
}

// Qt hands a posted event to its thread under a lock of its own, which ThreadSanitizer cannot see
// (Qt is not built with it): without these marks a task posted from another thread would be
// reported as racing with its own run.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
char handOver;
void published() { __tsan_release(&handOver); }
void received() { __tsan_acquire(&handOver); }
#else
void published() {}
void received() {}
#endif

class TaskEvent : public QEvent {
public:
    static Type taskType() {
        static const auto type = static_cast<Type>(QEvent::registerEventType());
        return type;
    }
    explicit TaskEvent(MainQueue::Task task) : QEvent(taskType()), task_(std::move(task)) {}
    // A task still queued when the queue goes is dropped on the main thread.
    ~TaskEvent() override { received(); }
    void run() { task_(); }

private:
    MainQueue::Task task_;
};

// Runs the tasks posted to it on the thread it lives on, in the order they were posted.
class TaskReceiver : public QObject {
public:
    bool event(QEvent* event) override {
        received();
        if (event->type() != TaskEvent::taskType()) return QObject::event(event);
        static_cast<TaskEvent*>(event)->run();
        return true;
    }
};

void post(QObject* receiver, MainQueue::Task task) {
    auto* event = new TaskEvent(std::move(task));
    published();
    QCoreApplication::postEvent(receiver, event);
}

class QtTimer : public Timer {
public:
    explicit QtTimer(QTimer* timer) : timer_(timer) {}
    ~QtTimer() override { invalidate(); }

    void invalidate() override {
        valid_ = false;
        QTimer* timer = timer_.data();
        if (!timer) return;
        timer_.clear();
        // A timer can only be stopped from its own thread; a handle dropped elsewhere asks it to.
        if (QThread::currentThread() == timer->thread()) {
            timer->stop();
            timer->deleteLater();
        } else {
            QMetaObject::invokeMethod(timer, [timer] {
                timer->stop();
                timer->deleteLater();
            }, Qt::QueuedConnection);
        }
    }
    bool isValid() const override { return valid_ && !timer_.isNull(); }

private:
    QPointer<QTimer> timer_;
    bool valid_ = true;
};

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<TaskReceiver>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(Task task) {
    post(context_.get(), std::move(task));
}

void QtMainQueue::asyncAfter(Duration delay, Task task) {
    // The delay counts from this call, also when the timer can only be started on the main thread later.
    const auto deadline = std::chrono::steady_clock::now() + toMilliseconds(delay);
    auto start = [context = context_.get(), deadline, task = std::move(task)]() mutable {
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        QTimer::singleShot(std::max(std::chrono::milliseconds(0), remaining), Qt::PreciseTimer, context,
                           std::move(task));
    };
    if (isMainThread()) start();
    else post(context_.get(), std::move(start));
}

std::shared_ptr<Timer> QtMainQueue::scheduleRepeating(Duration interval, Task task) {
    auto* timer = new QTimer(context_.get());
    // Precise timers keep the 1/30 s animation even; coarse ones may drift by 5 %.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(std::chrono::milliseconds(1), toMilliseconds(interval)));
    QObject::connect(timer, &QTimer::timeout, context_.get(), std::move(task));
    timer->start();
    return std::make_shared<QtTimer>(timer);
}

bool QtMainQueue::isMainThread() const { return QThread::currentThread() == context_->thread(); }

}  // namespace parlo
