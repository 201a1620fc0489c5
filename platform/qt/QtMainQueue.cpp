#include "QtMainQueue.h"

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

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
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
    else QMetaObject::invokeMethod(context_.get(), std::move(start), Qt::QueuedConnection);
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
