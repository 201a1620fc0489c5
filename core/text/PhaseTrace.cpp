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
// The latest key release a monitor read (0: none, or no comparable stamp).
std::atomic<Clock::rep> releaseStamped{0};
std::atomic<Clock::rep> releaseRead{0};

void printOffset(std::string_view phase, Clock::duration since) {
    char offset[32];
    std::snprintf(offset, sizeof offset, " %+.1f ms", std::chrono::duration<double, std::milli>(since).count());
    Diagnostics::printLine("Trace: " + std::string(phase) + offset);
}

}  // namespace

// Read each time: a handful of marks per dictation, and a test can turn it on for one case.
bool PhaseTrace::enabled() {
    const char* value = std::getenv("PARLO_TRACE");
    return value && std::string_view(value) == "1";
}

void PhaseTrace::release() {
    if (!enabled()) return;
    const Clock::duration now = Clock::now().time_since_epoch();
    releasedAt = now.count();
    mark("release seen");
    char clock[48];
    std::snprintf(clock, sizeof clock, "Trace clock: %.3f ms", std::chrono::duration<double, std::milli>(now).count());
    Diagnostics::printLine(clock);
    // Only a release read just now is this one's: a monitor that does not report its reads
    // (or a toggle press) leaves an old one behind.
    const Clock::duration read(releaseRead.exchange(0));
    if (read.count() == 0 || now - read > std::chrono::seconds(1)) return;
    if (const Clock::duration stamped(releaseStamped.exchange(0)); stamped.count() != 0)
        printOffset("key release stamped by the display server", stamped - now);
    printOffset("key release read by the key monitor", read - now);
}

void PhaseTrace::keyReleaseRead(std::optional<Clock::time_point> stamped, Clock::time_point read) {
    if (!enabled()) return;
    releaseStamped = stamped ? stamped->time_since_epoch().count() : 0;
    releaseRead = read.time_since_epoch().count();
}

void PhaseTrace::mark(std::string_view phase) {
    if (!enabled()) return;
    // Set-up work (a desktop session's first key, say) has no dictation to be timed against.
    if (releasedAt.load() == 0) return Diagnostics::printLine("Trace: " + std::string(phase) + ", before any release");
    printOffset(phase, Clock::now().time_since_epoch() - Clock::duration(releasedAt.load()));
}

}  // namespace parlo
