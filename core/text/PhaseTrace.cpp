#include "text/PhaseTrace.h"

#include "text/Diagnostics.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace parlo {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> releasedAt{0};

}  // namespace

// Read each time: a handful of marks per dictation, and a test can turn it on for one case.
bool PhaseTrace::enabled() {
    const char* value = std::getenv("PARLO_TRACE");
    return value && std::string_view(value) == "1";
}

void PhaseTrace::release() {
    if (!enabled()) return;
    releasedAt = Clock::now().time_since_epoch().count();
    mark("release seen");
}

void PhaseTrace::mark(std::string_view phase) {
    if (!enabled()) return;
    const auto since = Clock::now().time_since_epoch() - Clock::duration(releasedAt.load());
    char offset[32];
    std::snprintf(offset, sizeof offset, " +%.1f ms",
                  std::chrono::duration<double, std::milli>(since).count());
    Diagnostics::printLine("Trace: " + std::string(phase) + offset);
}

}  // namespace parlo
