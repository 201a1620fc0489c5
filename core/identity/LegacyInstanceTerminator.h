#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "identity/LegacyInstanceTerminationResult.h"
#include "ports/RunningApplications.h"

namespace parlo {

// Stops other running copies of this application and of the one it replaces before this copy
// starts: asks each to quit, waits, kills those still running, waits again. Runs on the main thread
// before the event loop; `sleep` is expected to keep that thread's loop turning while it waits.
struct LegacyInstanceTerminator {
    // The copies owning our bundle identifier, then the predecessor's, with 10 graceful polls, 10
    // forced polls and 0.05 s between polls.
    static LegacyInstanceTerminationResult terminatePreviousInstances(RunningApplications& running,
                                                                      const std::function<void(double)>& sleep);

    // `sleep` receives a duration in seconds. Applications with currentProcessIdentifier, or already
    // terminated, are left alone and not counted.
    static LegacyInstanceTerminationResult terminatePreviousInstances(
        std::int32_t currentProcessIdentifier,
        const std::vector<std::shared_ptr<RunningApplicationInstance>>& applications, int gracefulPollCount,
        int forcePollCount, double pollInterval, const std::function<void(double)>& sleep);
};

}  // namespace parlo
