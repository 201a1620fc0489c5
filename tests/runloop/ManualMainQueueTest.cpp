/*
 * Tests the fake main queue, whose tasks run only when pumped by runUntilIdle, advance or
 * runUntil, against a virtual clock that moves only through advance. The checks cover posting
 * order, tasks posted from inside tasks, delays firing at their own virtual moment, repeating
 * timers and how they stop, and waiting for posts from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fakes/ManualMainQueue.h"

namespace parlo::test {
namespace {

TEST(ManualMainQueue, NothingRunsUntilPumpedThenAsyncRunsInPostingOrder) {
    ManualMainQueue queue;
    std::string order;
    queue.async([&] {
        order += 'a';
        queue.async([&] { order += 'c'; });  // posted while running: still due now
    });
    queue.async([&] { order += 'b'; });
    EXPECT_EQ(order, "");
    // The count includes the task posted while the queue was running.
    EXPECT_EQ(queue.runUntilIdle(), 3u);
    EXPECT_EQ(order, "abc");
    // Running due tasks does not move the virtual clock.
    EXPECT_EQ(queue.now(), 0.0);
}

TEST(ManualMainQueue, DelaysFireAtTheirOwnVirtualMoment) {
    ManualMainQueue queue;
    std::vector<std::pair<std::string, double>> fired;
    auto note = [&](std::string name) { return [&, name] { fired.emplace_back(name, queue.now()); }; };
    // Posted out of due order; two share the 1.0 moment.
    queue.asyncAfter(MainQueue::Duration(5.0), note("error back to idle"));
    queue.asyncAfter(MainQueue::Duration(1.0), note("restore"));
    queue.asyncAfter(MainQueue::Duration(1.5), note("copied back to idle"));
    queue.asyncAfter(MainQueue::Duration(1.0), note("second restore"));

    queue.advance(0.999);
    EXPECT_TRUE(fired.empty());
    // Now 1.5 in total: both 1.0 tasks fire in posting order, then the 1.5 one, each seeing now()
    // at its own due time.
    queue.advance(0.501);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(std::string("restore"), 1.0));
    EXPECT_EQ(fired[1], std::make_pair(std::string("second restore"), 1.0));
    EXPECT_EQ(fired[2], std::make_pair(std::string("copied back to idle"), 1.5));
    EXPECT_EQ(queue.nextDueTime(), 5.0);
    queue.advance(10);
    EXPECT_EQ(fired.size(), 4u);
    // The clock moves the full 10 to 11.5, even though the last task was due at 5.
    EXPECT_EQ(queue.now(), 11.5);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualMainQueue, DelayPostedByATaskCountsFromThatTasksMoment) {
    ManualMainQueue queue;
    double innerAt = -1;
    queue.asyncAfter(MainQueue::Duration(1.0), [&] {
        // Posted at virtual 1.0, so due at 2.0, which still falls within the same advance.
        queue.asyncAfter(MainQueue::Duration(1.0), [&] { innerAt = queue.now(); });
    });
    queue.advance(2.0);  // both fall inside one advance
    EXPECT_EQ(innerAt, 2.0);
}

TEST(ManualMainQueue, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
    ManualMainQueue queue;
    std::vector<double> ticks;
    auto timer = queue.scheduleRepeating(MainQueue::Duration(0.5), [&] { ticks.push_back(queue.now()); });
    // 1.6 covers ticks at 0.5, 1.0 and 1.5.
    queue.advance(1.6);
    EXPECT_EQ(ticks, (std::vector<double>{0.5, 1.0, 1.5}));
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    queue.advance(5);
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualMainQueue, ThirtyFramesASecondDoNotDriftInVirtualTime) {
    ManualMainQueue queue;
    int frames = 0;
    auto timer = queue.scheduleRepeating(MainQueue::Duration(1.0 / 30), [&] { ++frames; });
    // Adding 1/30 thirty times in floating point need not give exactly 1.0; the test requires the
    // thirtieth tick to count as due at 1.0.
    queue.advance(1.0);
    EXPECT_EQ(frames, 30);
}

TEST(ManualMainQueue, TimerStopsWhenItsTaskInvalidatesItOrItsLastHandleGoes) {
    ManualMainQueue queue;
    int selfStopping = 0;
    std::shared_ptr<Timer> timer;
    timer = queue.scheduleRepeating(MainQueue::Duration(0.5), [&] {
        // The timer invalidates itself from within its second tick.
        if (++selfStopping == 2) timer->invalidate();
    });
    int dropped = 0;
    (void)queue.scheduleRepeating(MainQueue::Duration(0.5), [&] { ++dropped; });  // handle discarded
    queue.advance(3);
    EXPECT_EQ(selfStopping, 2);
    // The discarded handle stops its timer before even the first tick at 0.5.
    EXPECT_EQ(dropped, 0);
}

TEST(ManualMainQueue, RunUntilWaitsForPostsFromOtherThreads) {
    ManualMainQueue queue;
    std::atomic<bool> ranOnMain{false};
    bool done = false;
    std::thread worker([&] {
        EXPECT_FALSE(queue.isMainThread());
        // The sleep makes runUntil actually wait for a post from another thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.async([&] {
            ranOnMain = queue.isMainThread();
            done = true;
        });
    });
    // runUntil pumps posted tasks until the predicate holds. done is written by a task that runs
    // on the pumping thread.
    EXPECT_TRUE(queue.runUntil([&] { return done; }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    // With nothing to make it true, runUntil gives up after 10 ms and returns false.
    EXPECT_FALSE(queue.runUntil([] { return false; }, std::chrono::milliseconds(10)));
}

}  // namespace
}  // namespace parlo::test
