/*
 * Tests the Qt-backed main queue, which needs the QCoreApplication made in main. spinUntil pumps
 * the Qt event loop until a condition holds or ten seconds pass. The checks cover: posts from
 * several threads running on the main thread in each thread's order, delays not firing early,
 * repeating timers stopping in three ways, weak callbacks skipping a gone owner, and pending work
 * being dropped when the queue is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "QtMainQueue.h"
#include "ports/WeakCallback.h"

namespace parlo {
namespace {

// Runs the event loop until `done` holds or ten seconds pass.
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 10000) {
        // Waits at most 20 ms per pass for events, so the deadline and condition are rechecked
        // often.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

TEST(QtMainQueue, PostsFromManyThreadsRunOnTheMainThreadInEachThreadsOrder) {
    QtMainQueue queue;
    EXPECT_TRUE(queue.isMainThread());
    constexpr int kThreads = 4, kPosts = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Worker threads must not be taken for the main thread.
            if (queue.isMainThread()) ++offMain;
            for (int i = 0; i < kPosts; ++i)
                queue.async([&, t, i] {
                    if (!queue.isMainThread()) ++offMain;
                    // seen and total are touched only by tasks, all of which run on the main
                    // thread.
                    seen[t].push_back(i);
                    ++total;
                });
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(spinUntil([&] { return total == kThreads * kPosts; }));
    EXPECT_EQ(offMain, 0);
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kPosts));
        // Sorted means each thread's posts kept their order; interleaving between threads is not
        // checked.
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST(QtMainQueue, DelaysRunOnTheMainThreadNoSoonerThanAsked) {
    QtMainQueue queue;
    QElapsedTimer clock;
    clock.start();
    qint64 fromMain = -1, fromWorker = -1;
    bool workerOnMain = false;
    queue.asyncAfter(MainQueue::Duration(0.2), [&] { fromMain = clock.elapsed(); });
    std::thread worker([&] {
        queue.asyncAfter(MainQueue::Duration(0.15), [&] {
            workerOnMain = queue.isMainThread();
            fromWorker = clock.elapsed();
        });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return fromMain >= 0 && fromWorker >= 0; }));
    // One millisecond of slack below the 200 ms asked for.
    EXPECT_GE(fromMain, 199);
    EXPECT_GE(fromWorker, 149);
    EXPECT_TRUE(workerOnMain);
}

TEST(QtMainQueue, RepeatingTimersStopOnInvalidateOnTheirOwnTaskOrWhenTheHandleIsDropped) {
    QtMainQueue queue;
    int invalidated = 0, selfStopped = 0, dropped = 0;
    // Stopped from outside at the invalidate call below.
    auto timer = queue.scheduleRepeating(MainQueue::Duration(0.01), [&] { ++invalidated; });
    std::shared_ptr<Timer> self;
    self = queue.scheduleRepeating(MainQueue::Duration(0.01), [&] {
        if (++selfStopped == 3) self->invalidate();
    });
    (void)queue.scheduleRepeating(MainQueue::Duration(0.01), [&] { ++dropped; });
    ASSERT_TRUE(spinUntil([&] { return invalidated >= 3 && selfStopped >= 3; }));
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(self->isValid());
    const int before = invalidated;
    int settle = 0;
    // About ten more ticks of this timer give the stopped timers time to fire if they still would.
    auto waitTimer = queue.scheduleRepeating(MainQueue::Duration(0.01), [&] { ++settle; });
    spinUntil([&] { return settle >= 10; });
    EXPECT_EQ(invalidated, before);
    EXPECT_EQ(selfStopped, 3);
    EXPECT_EQ(dropped, 0);
}

TEST(QtMainQueue, WeakCallbacksDoNothingOnceTheOwnerIsGone) {
    QtMainQueue queue;
    struct Owner {
        int calls = 0;
    };
    auto kept = std::make_shared<Owner>();
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    bool after = false;
    for (auto* target : {&kept, &owner}) {
        // Each target gets one immediate callback and one delayed callback, so the surviving owner
        // ends with 2 calls.
        queue.async(weakCallback(*target, [](Owner& o) { ++o.calls; }));
        queue.asyncAfter(MainQueue::Duration(0.01), weakCallback(*target, [](Owner& o) { ++o.calls; }));
    }
    owner.reset();  // nothing but the pending callbacks could keep it alive
    EXPECT_TRUE(watch.expired());
    // Runs after the 10 ms callbacks, so by then all of them have had their turn.
    queue.asyncAfter(MainQueue::Duration(0.05), [&] { after = true; });
    ASSERT_TRUE(spinUntil([&] { return after; }));
    EXPECT_EQ(kept->calls, 2);
}

TEST(QtMainQueue, PendingWorkIsDroppedWithTheQueue) {
    bool ran = false;
    {
        QtMainQueue queue;
        queue.async([&] { ran = true; });
        queue.asyncAfter(MainQueue::Duration(0.01), [&] { ran = true; });
        auto timer = queue.scheduleRepeating(MainQueue::Duration(0.01), [&] { ran = true; });
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    // The application object must exist before any test creates a queue.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
