#include "ControllerHarness.h"

#include "ports/ThreadPoolGlobalQueue.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace parlo {
namespace {

using namespace std::chrono_literals;

std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class TranscriptionBacklogTest : public test::ControllerHarness {
protected:
    // Pumps the main queue until the condition holds; false after a generous deadline.
    bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main->runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        main->runUntilIdle();
        return true;
    }
};

// Dictations arriving much faster than the engine answers: the waiting ones are entries in a list,
// not worker threads blocked on the engine, and every one of them is still transcribed in order.
TEST_F(TranscriptionBacklogTest, AHundredWaitingDictationsHoldNoThreadEach) {
    auto pool = std::make_shared<ThreadPoolGlobalQueue>();
    AppDelegate::Environment env = environment();
    env.system.globalQueue = pool;
    std::atomic<int> transcribed{0};
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    env.speech.transcribe = [&](const Transcriber&, const std::filesystem::path&) {
        if (++running > 1) overlapped = true;
        std::this_thread::sleep_for(20ms);  // a slow engine: one answer per dictation, one at a time
        --running;
        return "take " + std::to_string(++transcribed);
    };
    std::atomic<bool> warmed{false};
    env.speech.prewarm = [&](const Transcriber&) { warmed = true; };
    auto delegate = AppDelegate::create(env);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(pumpUntil([&] { return printed("Ready."); }));
    // The warm-up queued at "Ready." may still hold a worker; let it finish first.
    ASSERT_TRUE(pumpUntil([&] { return warmed.load(); }));
    std::this_thread::sleep_for(50ms);

    const std::size_t before = threadsOfThisProcess();
    std::size_t most = before;
    for (int i = 0; i < 100; ++i) {
        dictate();
        most = std::max(most, threadsOfThisProcess());
    }
    EXPECT_LT(transcribed.load(), 100) << "the engine kept up; this shows nothing about a backlog";
    ASSERT_TRUE(pumpUntil([&] { return transcribed == 100; }));
    ASSERT_TRUE(pumpUntil([&] { return delegate->lastTranscription() == "take 100"; }));
    // Short tasks (the warm-up asked at every press) may each start a worker while others are busy,
    // so the pool may reach its cap on a busy machine; a hundred dictations must not go past it
    // (before the lane and the cap, 100 dictations grew the process by 54 threads).
    const std::size_t cap = ThreadPoolGlobalQueue::Limits{}.maxWorkers;
    EXPECT_LE(most, before + cap) << "threads grew with the backlog";
    EXPECT_FALSE(overlapped) << "two dictations reached the engine at once";
    EXPECT_LE(pool->workerCount(), cap);
}

}  // namespace
}  // namespace parlo
