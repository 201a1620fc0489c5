#pragma once

#include "ports/MainQueue.h"

#include <memory>

namespace parlo {

class AppDelegate;

// The one-time setup that ends in listening for the hotkey: the configuration, the engine check,
// the welcome, the Accessibility permission (waiting for it when needed) and the models still to
// download. Owned by the controller, whose objects it sets up and through which it reports.
//
// Threads: run(), runSteps(), finish() and finishOfferingRetry() on the global queue; the rest on the
// main thread.
class SetupSequence {
public:
    explicit SetupSequence(AppDelegate& owner) : owner_(owner) {}

    // runSteps(), with a failure shown in the status item.
    void run();
    void runSteps();
    // The models, then listening.
    void finish();
    void continueAfterWelcome();
    void startAccessibilityPolling();
    void resumeWhenAccessibilityGranted();
    bool isPollingForAccessibility() const { return accessibilityPollTimer_ != nullptr; }
    void stopAccessibilityPolling();
    // The end of setup: the hotkeys are live and the status item says ready.
    void startListening();

private:
    void finishInBackground();
    void finishOfferingRetry();

    AppDelegate& owner_;
    std::shared_ptr<Timer> accessibilityPollTimer_;
};

}  // namespace parlo
