#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace parlo {

// Where the wait after letting go of the hotkey goes. Off unless the environment has PARLO_TRACE=1;
// then each phase of a dictation prints one line on standard output,
//   "Trace: <phase> +<milliseconds since the release> ms"
// so a user, a test or the latency benchmark can see which step took the time. Safe from any
// thread; with tracing off a mark costs one look at the environment. A mark before the first
// release says so instead of an offset.
class PhaseTrace {
public:
    static bool enabled();
    // The hotkey was let go (or pressed again in toggle mode): a dictation's clock starts here.
    static void release();
    static void mark(std::string_view phase);

    // A key release as a key monitor read it: when the display server stamped it (none when its
    // clock cannot be compared with this one) and when it was read. The next release() prints
    // both, before the release was seen, as negative offsets; a line "Trace clock: <ms>" gives
    // the release's own time on the monotonic clock, so other programs can line their events up.
    static void keyReleaseRead(std::optional<std::chrono::steady_clock::time_point> stamped,
                               std::chrono::steady_clock::time_point read);
};

}  // namespace parlo
