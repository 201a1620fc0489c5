/*
 * Tests the update controller against a manual main queue whose clock the test moves forward, with
 * a counting framework standing in for the update checker. setUp takes a busy predicate and a
 * framework factory; checking is offered only once a factory is given, and an install announced
 * while busy waits on a single retry timer for an idle tick.
 */
#include "controller/UpdateController.h"

#include "fakes/ManualMainQueue.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

struct CountingFramework : UpdateController::Framework {
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

TEST(UpdateController, WithoutAFeedThereIsNothingToCheck) {
    auto queue = std::make_shared<test::ManualMainQueue>();
    auto updates = UpdateController::create(queue);
    updates->setUp([] { return false; }, nullptr);
    EXPECT_FALSE(updates->canCheckForUpdates());
    updates->checkForUpdates();  // does nothing, and does not crash

    auto framework = std::make_shared<CountingFramework>();
    updates->setUp(nullptr, [&](UpdateController&) { return framework; });
    EXPECT_TRUE(updates->canCheckForUpdates());
    updates->checkForUpdates();
    EXPECT_EQ(framework->checks, 1);
}

TEST(UpdateController, InstallsAtOnceWhenIdleAndOtherwiseAtTheFirstIdleTick) {
    auto queue = std::make_shared<test::ManualMainQueue>();
    auto updates = UpdateController::create(queue);
    bool busy = false;
    updates->setUp([&] { return busy; }, nullptr);

    int installs = 0;
    // Not busy, so the install callback runs inside the call and the call returns true.
    EXPECT_TRUE(updates->willInstallUpdateOnQuit([&] { ++installs; }));
    EXPECT_EQ(installs, 1) << "idle: at once";

    busy = true;
    std::vector<double> installedAt;
    updates->willInstallUpdateOnQuit([&] { installedAt.push_back(queue->now()); });
    updates->willInstallUpdateOnQuit([&] { installedAt.push_back(-queue->now()); });  // replaces it
    EXPECT_EQ(queue->pendingCount(), 1u) << "one retry timer";
    // At 45 s it is still busy, so no tick has installed anything. The first tick after busy
    // clears comes at 60 s, inside the next 30 s. It runs the later callback, which records -now.
    queue->advance(45);
    EXPECT_TRUE(installedAt.empty());
    busy = false;  // recording ended at 45 s
    queue->advance(30);
    EXPECT_EQ(installedAt, std::vector<double>{-60}) << "the later announcement, at the 60 s tick";
    EXPECT_FALSE(updates->isWaitingToInstall());
    EXPECT_EQ(queue->pendingCount(), 0u);
}

}  // namespace
}  // namespace parlo
