#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "ports/ThreadPoolGlobalQueue.h"

namespace parlo {
namespace {

using namespace std::chrono_literals;

// Tasks that block until all of them run at once: a pool that made tasks wait for a free worker
// would never get there.
TEST(ThreadPoolGlobalQueue, BlockingTasksNeverWaitForAFreeWorker) {
    constexpr int kTasks = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::set<std::thread::id> threads;
    bool allMet = true;
    {
        ThreadPoolGlobalQueue queue;
        for (int i = 0; i < kTasks; ++i) {
            queue.async([&] {
                std::unique_lock lock(mutex);
                ++running;
                threads.insert(std::this_thread::get_id());
                changed.notify_all();
                allMet = changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == kTasks; }) && allMet;
            });
        }
    }
    EXPECT_TRUE(allMet);
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kTasks));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPoolGlobalQueue, IdleWorkersAreReusedAndDestructionRunsEveryQueuedTask) {
    std::atomic<int> done{0};
    std::size_t workers = 0;
    {
        ThreadPoolGlobalQueue queue;
        for (int round = 0; round < 20; ++round) {
            const int target = round + 1;
            queue.async([&] { ++done; });
            while (done < target) std::this_thread::yield();
        }
        workers = queue.workerCount();
        for (int i = 0; i < 100; ++i)
            queue.async([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ++done;
            });
    }
    EXPECT_LE(workers, 2u);  // one task at a time needs no new thread each time
    EXPECT_EQ(done, 120);
}

TEST(ThreadPoolGlobalQueue, AFailingTaskDoesNotStopTheQueue) {
    std::atomic<bool> ranAfter{false};
    {
        ThreadPoolGlobalQueue queue;
        queue.async([] { throw std::runtime_error("transcription exploded"); });
        queue.async([&] { ranAfter = true; });
    }
    EXPECT_TRUE(ranAfter);
}

// The pool itself: past its cap tasks wait for a free worker instead of adding threads, and a
// worker idle for its lifetime ends, so a burst does not leave its threads behind.
TEST(ThreadPoolGlobalQueue, TheCapHoldsAndIdleWorkersEnd) {
    ThreadPoolGlobalQueue pool(ThreadPoolGlobalQueue::Limits{.maxWorkers = 4, .idleLifetime = 200ms});
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    for (int i = 0; i < 40; ++i)
        pool.async([&] {
            while (!release) std::this_thread::sleep_for(1ms);
            ++done;
        });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pool.workerCount(), 4u);
    release = true;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((done < 40 || pool.workerCount() > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done.load(), 40);
    EXPECT_EQ(pool.workerCount(), 0u) << "idle workers stayed";
    pool.async([&] { ++done; });  // a new task after the pool emptied still runs
    while (done < 41 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done.load(), 41);
}

}  // namespace
}  // namespace parlo
