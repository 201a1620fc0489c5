/*
 * Every one-shot task and repeating timer is an entry with a due time and a posting sequence.
 * Pumping takes the earliest due entry under the mutex, then runs it with the mutex released, so
 * tasks may post more. Timers are held weakly, so an entry whose timer is gone or invalidated is
 * dropped at the next pick. Posts from any thread notify the condition variable that runUntil
 * waits on.
 */
#include "fakes/ManualMainQueue.h"

#include <algorithm>
#include <cmath>

namespace parlo::test {

namespace {
// A zero interval would make advance() spin forever on one timer.
constexpr std::chrono::nanoseconds kMinimumInterval = std::chrono::milliseconds(1);

// Negative delays count as zero, and the result is rounded to the nearest nanosecond: 0.25 becomes
// 250000000 ns.
std::chrono::nanoseconds toNanos(double seconds) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1e9)));
}
}  // namespace

// fire() calls the task directly; invalidate() clears the valid flag, and nothing sets it again.
class ManualMainQueue::ManualTimer : public Timer {
public:
    ManualTimer(Nanos interval, Task task) : interval_(interval), task_(std::move(task)) {}
    void invalidate() override { valid_ = false; }
    bool isValid() const override { return valid_; }
    Nanos interval() const { return interval_; }
    void fire() { task_(); }

private:
    Nanos interval_;
    Task task_;
    bool valid_ = true;
};

ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    // An async task is due at the current virtual time, and the sequence number keeps tasks with
    // equal due times in posting order.
    entries_.push_back({now_, nextSequence_++, std::move(task), {}});
    posted_.notify_all();
}

void ManualMainQueue::asyncAfter(Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    entries_.push_back({now_ + toNanos(delay.count()), nextSequence_++, std::move(task), {}});
    posted_.notify_all();
}

std::shared_ptr<Timer> ManualMainQueue::scheduleRepeating(Duration interval, Task task) {
    // An interval of 0.0002 s is raised to 1 ms. The first firing falls one interval after the
    // current virtual time.
    auto timer = std::make_shared<ManualTimer>(std::max(toNanos(interval.count()), kMinimumInterval),
                                               std::move(task));
    std::lock_guard lock(mutex_);
    // The entry holds the timer weakly, so the returned handle is what keeps it alive.
    entries_.push_back({now_ + timer->interval(), nextSequence_++, {}, timer});
    return timer;
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

double ManualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration<double>(now_).count();
}

void ManualMainQueue::pruneDeadTimersLocked() {
    // Must be called with mutex_ held. Only timer entries are ever dropped here, and a one-shot
    // task stays until it runs.
    std::erase_if(entries_, [](const Entry& entry) {
        if (entry.task) return false;
        auto timer = entry.timer.lock();
        return !timer || !timer->isValid();
    });
}

std::optional<ManualMainQueue::Entry> ManualMainQueue::popDue(Nanos limit) {
    std::lock_guard lock(mutex_);
    pruneDeadTimersLocked();
    auto earliest = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    // Ties in due time go to the lower sequence, so two tasks posted for the same moment run in
    // posting order.
    if (earliest == entries_.end() || earliest->due > limit) return std::nullopt;
    Entry entry = std::move(*earliest);
    entries_.erase(earliest);
    // The clock moves forward to the entry's due time but never back, so during advance() each
    // task sees now() equal to its own moment.
    now_ = std::max(now_, entry.due);
    return entry;
}

void ManualMainQueue::run(Entry entry) {
    if (entry.task) {
        entry.task();
        return;
    }
    auto timer = entry.timer.lock();
    // A timer invalidated after its entry was picked, or whose last handle was dropped, is not
    // fired or rescheduled.
    if (!timer || !timer->isValid()) return;
    {
        // Rescheduled before firing, so a task that invalidates its own timer stops it.
        std::lock_guard lock(mutex_);
        // The next firing counts from the planned due time, not the clock, so firings stay on a
        // fixed grid. With an interval of 0.5 s, advance(1.2) fires at 0.5 and 1.0 and leaves the
        // next one due at 1.5.
        entries_.push_back({entry.due + timer->interval(), nextSequence_++, {}, timer});
    }
    timer->fire();
}

std::size_t ManualMainQueue::runUntilIdle() {
    Nanos limit;
    {
        std::lock_guard lock(mutex_);
        // The limit is the clock at the start. Tasks posted with async during the loop are due at
        // that limit and run in the same call, while those posted with a positive delay wait for
        // advance().
        limit = now_;
    }
    std::size_t count = 0;
    while (auto entry = popDue(limit)) {
        run(std::move(*entry));
        ++count;
    }
    return count;
}

std::size_t ManualMainQueue::advance(double seconds) {
    Nanos target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + toNanos(seconds);
    }
    std::size_t count = 0;
    while (auto entry = popDue(target)) {
        run(std::move(*entry));
        ++count;
    }
    std::lock_guard lock(mutex_);
    // The clock lands on the target even when the last task was due earlier, so advance(1) with
    // nothing due still moves now() by one second.
    now_ = target;
    return count;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (condition()) return true;
        std::unique_lock lock(mutex_);
        const auto hasDueTask = [this] {
            // Only one-shot tasks already due end the wait early. Timers need virtual time to
            // move, and runUntil never moves it.
            return std::any_of(entries_.begin(), entries_.end(),
                               [this](const Entry& e) { return e.task && e.due <= now_; });
        };
        // A condition set by another thread posts nothing here: look again every few milliseconds.
        const auto now = std::chrono::steady_clock::now();
        // At the deadline the queue is drained once more, so a post that arrived during the last
        // wait runs before the final check.
        if (now >= deadline) {
            lock.unlock();
            runUntilIdle();
            return condition();
        }
        // The lock is released while waiting. Each wait ends when a due task is posted, after at
        // most 5 ms of real time, or at the deadline.
        posted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)), hasDueTask);
    }
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    // Dead timer entries are left out of the count without being erased, as a const method cannot
    // prune them.
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) {
        if (entry.task) return true;
        auto timer = entry.timer.lock();
        return timer && timer->isValid();
    }));
}

std::optional<double> ManualMainQueue::nextDueTime() const {
    std::lock_guard lock(mutex_);
    std::optional<Nanos> next;
    for (const auto& entry : entries_) {
        if (!entry.task) {
            auto timer = entry.timer.lock();
            if (!timer || !timer->isValid()) continue;
        }
        // The earliest live entry wins, whether it is a task or a timer; a task already overdue
        // reports its own past due time.
        if (!next || entry.due < *next) next = entry.due;
    }
    if (!next) return std::nullopt;
    return std::chrono::duration<double>(*next).count();
}

}  // namespace parlo::test
