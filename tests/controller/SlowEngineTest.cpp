#include "ControllerHarness.h"

#include "audio/RecordingStore.h"
#include "ports/ThreadPoolGlobalQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace parlo {
namespace {

using namespace std::chrono_literals;
using Kind = StatusBarState::Kind;

// The first take's engine run hangs until the test lets it go; later takes answer at once. Real
// worker threads, so a take stuck behind the hung one would stay stuck.
class SlowEngineTest : public test::ControllerHarness {
protected:
    std::shared_ptr<AppDelegate> start() {
        AppDelegate::Environment env = environment();
        env.system.globalQueue = pool;
        env.speech.transcribe = [this](const Transcriber&, const std::filesystem::path&) -> std::string {
            if (++runs == 1) {
                hungRunStarted = true;
                hung.wait();
                if (hungFails) throw std::runtime_error("The engine took too long.");
                return "first";
            }
            return "second";
        };
        env.speech.prewarm = nullptr;
        auto delegate = AppDelegate::create(env);
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(main->runUntil([&] { return printed("Ready."); }, 60s));
        return delegate;
    }
    // Lets the hung run end, failing or giving "first", and takes in what comes back.
    void endHungRun(const std::shared_ptr<AppDelegate>& delegate, bool fails = false) {
        hungFails = fails;
        letGo.set_value();
        ASSERT_TRUE(main->runUntil([&] {
            return delegate->statusBar()->state().isError() || delegate->lastTranscription() == "first";
        }, 60s));
        main->runUntilIdle();
    }
    ~SlowEngineTest() override {
        if (!released) letGo.set_value();
    }

    std::shared_ptr<ThreadPoolGlobalQueue> pool = std::make_shared<ThreadPoolGlobalQueue>();
    std::promise<void> letGo;
    std::shared_future<void> hung = letGo.get_future().share();
    std::atomic<int> runs{0};
    std::atomic<bool> hungRunStarted{false};
    std::atomic<bool> hungFails{false};
    bool released = false;
};

// A hung run holds no later take: that one stops waiting for the lane, is pasted where the focus
// still is, and the hung take's error afterwards stays up with its recording kept.
TEST_F(SlowEngineTest, ALaterTakeDoesNotWaitForAHungRun) {
    auto delegate = start();
    dictate();
    ASSERT_TRUE(main->runUntil([&] { return hungRunStarted.load(); }, 60s));
    main->advance(10.0);
    dictate();
    main->runUntilIdle();
    EXPECT_EQ(runs.load(), 1) << "waits its turn at first";
    main->advance(2.0);
    ASSERT_TRUE(main->runUntil([&] { return delegate->lastTranscription() == "second"; }, 60s))
        << "still behind the hung run";
    EXPECT_EQ(pastes, 1);

    endHungRun(delegate, true);
    released = true;
    const std::string shown = "The engine took too long. The recording is kept under Recent Recordings.";
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(shown));
    EXPECT_EQ(pastes, 1);
    main->advance(4.9);
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(shown)) << "no later success hides it";
    std::size_t failed = 0;
    for (const Recording& recording : RecordingStore::listRecordings())
        failed += RecordingStore::isFailedTake(recording.url);
    EXPECT_EQ(failed, 1u) << "the later take's success was no reason to delete it";
}

struct LateCase {
    const char* name;
    const char* focusAtTheEnd;
    int pastes;
};

class LateText : public SlowEngineTest, public testing::WithParamInterface<LateCase> {};

// Text coming back seconds after its release is pasted only where the focus still is; otherwise it
// is kept as the last dictation, and the status item says why it was not pasted.
TEST_P(LateText, IsPastedOnlyWhereTheFocusStill) {
    focusedWindow = "editor";
    auto delegate = start();
    dictate();
    ASSERT_TRUE(main->runUntil([&] { return hungRunStarted.load(); }, 60s));
    focusedWindow = GetParam().focusAtTheEnd;
    main->advance(10.0);
    endHungRun(delegate);
    released = true;
    EXPECT_EQ(delegate->lastTranscription(), "first");
    EXPECT_EQ(pastes, GetParam().pastes);
    if (GetParam().pastes == 0)
        EXPECT_EQ(delegate->statusBar()->state(),
                  StatusBarState::error("The text came back after the focus had moved to another window, so it was "
                                        "not pasted. It is kept as the last dictation in the Parlo menu."));
}

INSTANTIATE_TEST_SUITE_P(Focus, LateText,
                         testing::Values(LateCase{"Stayed", "editor", 1}, LateCase{"Moved", "terminal", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace parlo
