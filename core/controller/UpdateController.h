#pragma once

#include "ports/MainQueue.h"

#include <functional>
#include <memory>

namespace parlo {

// Between a self-update framework and the running application: offers the user's check, and holds
// a downloaded update back while a dictation or a model download is under way, trying again every
// 20 seconds. Without a framework (Linux packages update through the system) there is nothing to
// check and nothing is ever installed. Main thread only.
class UpdateController : public std::enable_shared_from_this<UpdateController> {
public:
    static constexpr double retryInterval = 20;

    // The framework's updater, started when it is made.
    class Framework {
    public:
        virtual ~Framework() = default;
        virtual void checkForUpdates() = 0;
    };
    // Makes the framework with this controller as its delegate; null when no update feed is set up.
    using FrameworkFactory = std::function<std::shared_ptr<Framework>(UpdateController& delegate)>;

    static std::shared_ptr<UpdateController> create(std::shared_ptr<MainQueue> mainQueue);

    // At launch: what counts as busy, and the framework when a feed is configured.
    void setUp(std::function<bool()> isBusy, const FrameworkFactory& makeFramework);

    bool canCheckForUpdates() const { return controller_ != nullptr; }
    void checkForUpdates();

    // The framework will install an update at quit and hands over the way to install it now: the
    // controller takes it over and answers true (the application triggers the installation).
    bool willInstallUpdateOnQuit(std::function<void()> installImmediately);

    bool isWaitingToInstall() const { return static_cast<bool>(waitingToInstall_); }

private:
    struct Private {};

public:
    UpdateController(Private, std::shared_ptr<MainQueue> mainQueue);

private:
    void installWhenIdle();

    std::shared_ptr<MainQueue> mainQueue_;
    std::function<bool()> isBusy_ = [] { return false; };
    std::shared_ptr<Framework> controller_;
    std::function<void()> waitingToInstall_;
    std::shared_ptr<Timer> retryTimer_;
};

}  // namespace parlo
