/*
 * Holds a framework's install action until the busy test reports idle. If the application is busy,
 * it polls on the main queue with a repeating timer. Each tick cancels that timer and tries again,
 * and a fresh timer is armed while the application is still busy. The timer callback reaches the
 * controller through a weak pointer.
 */
#include "controller/UpdateController.h"

#include "ports/WeakCallback.h"

namespace parlo {

std::shared_ptr<UpdateController> UpdateController::create(std::shared_ptr<MainQueue> mainQueue) {
    return std::make_shared<UpdateController>(Private{}, std::move(mainQueue));
}

UpdateController::UpdateController(Private, std::shared_ptr<MainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {}

void UpdateController::setUp(std::function<bool()> isBusy, const FrameworkFactory& makeFramework) {
    if (isBusy) isBusy_ = std::move(isBusy);
    // The factory runs only while no framework exists, so later setUp calls can only swap in a new
    // non-null busy test.
    if (!controller_ && makeFramework) controller_ = makeFramework(*this);
}

void UpdateController::checkForUpdates() {
    if (controller_) controller_->checkForUpdates();
}

bool UpdateController::willInstallUpdateOnQuit(std::function<void()> installImmediately) {
    waitingToInstall_ = std::move(installImmediately);
    installWhenIdle();
    return true;
}

void UpdateController::installWhenIdle() {
    if (!waitingToInstall_) return;
    if (!isBusy_()) {
        // The action is cleared before it runs, so it is installed at most once.
        auto install = std::move(waitingToInstall_);
        waitingToInstall_ = nullptr;
        install();
        return;
    }
    // At most one retry timer is pending at a time.
    if (retryTimer_) return;
    retryTimer_ = mainQueue_->scheduleRepeating(
        MainQueue::Duration(retryInterval), weakCallback(weak_from_this(), [](UpdateController& self) {
            if (self.retryTimer_) self.retryTimer_->invalidate();
            self.retryTimer_.reset();
            self.installWhenIdle();
        }));
}

}  // namespace parlo
