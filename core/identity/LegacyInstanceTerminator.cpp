/*
 * Stops other copies of the application and of its predecessor in two rounds. The public entry
 * collects copies by both bundle identifiers and passes them, with this process's ID and fixed
 * poll settings, to the core overload. The core skips itself and copies already finished, asks the
 * rest to terminate and polls. It then force-terminates those still running, polls again and
 * reports counts and the IDs left. Time passes only through the sleep callback, so a caller can
 * supply one that does not wait.
 */
#include "identity/LegacyInstanceTerminator.h"

#include <string>
#include <unistd.h>

#include "identity/AppIdentity.h"

namespace parlo {

namespace {

using Applications = std::vector<std::shared_ptr<RunningApplicationInstance>>;

bool allTerminated(const Applications& applications) {
    for (const auto& application : applications)
        if (!application->isTerminated()) return false;
    return true;
}

void waitUntilTerminated(const Applications& applications, int pollCount, double interval,
                         const std::function<void(double)>& sleep) {
    // Stops early once all are terminated, so a round lasts at most pollCount × interval, for
    // example 10 × 0.05 = 0.5 s. A pollCount of 0 gives no wait.
    for (int poll = 0; poll < pollCount && !allTerminated(applications); ++poll) sleep(interval);
}

Applications stillRunning(const Applications& applications) {
    Applications running;
    for (const auto& application : applications)
        if (!application->isTerminated()) running.push_back(application);
    return running;
}

}  // namespace

LegacyInstanceTerminationResult LegacyInstanceTerminator::terminatePreviousInstances(
    RunningApplications& running, const std::function<void(double)>& sleep) {
    auto applications = running.withBundleIdentifier(std::string(AppIdentity::bundleIdentifier));
    auto predecessors = running.withBundleIdentifier(std::string(AppIdentity::predecessorBundleIdentifier));
    applications.insert(applications.end(), predecessors.begin(), predecessors.end());
    return terminatePreviousInstances(static_cast<std::int32_t>(::getpid()), applications, 10, 10, 0.05, sleep);
}

LegacyInstanceTerminationResult LegacyInstanceTerminator::terminatePreviousInstances(
    std::int32_t currentProcessIdentifier, const Applications& applications, int gracefulPollCount,
    int forcePollCount, double pollInterval, const std::function<void(double)>& sleep) {
    Applications targets;
    for (const auto& application : applications)
        if (application->processIdentifier() != currentProcessIdentifier && !application->isTerminated())
            targets.push_back(application);

    for (const auto& target : targets) target->terminate();
    waitUntilTerminated(targets, gracefulPollCount, pollInterval, sleep);

    // Checked again after the graceful wait, so forceTerminate reaches only copies that ignored
    // the request.
    const Applications stubborn = stillRunning(targets);
    for (const auto& application : stubborn) application->forceTerminate();
    waitUntilTerminated(stubborn, forcePollCount, pollInterval, sleep);

    LegacyInstanceTerminationResult result;
    result.foundCount = static_cast<int>(targets.size());
    result.forceTerminationCount = static_cast<int>(stubborn.size());
    // Checked once more after the forced wait; the IDs keep the order of targets.
    for (const auto& application : stillRunning(targets))
        result.remainingProcessIdentifiers.push_back(application->processIdentifier());
    return result;
}

}  // namespace parlo
