#pragma once

#include <optional>
#include <string_view>

namespace parlo {

// How much of the processor other work holds at this moment, as the kernel reports it.
struct CpuLoad {
    // Share of the last ten seconds in which some task waited for a core (0…1); none where the
    // kernel does not keep that figure.
    std::optional<double> waitingShare;
    double loadAverage = 0;  // over the last minute
    int runnable = 0;        // tasks running or ready to run right now, the reader included
    int cpus = 1;            // the cores this process may run on

    static CpuLoad now();
    // From the texts of /proc/pressure/cpu (empty: none) and /proc/loadavg.
    static CpuLoad parse(std::string_view pressure, std::string_view loadAverage, int cpus);

    // True when other work would keep `threads` engine threads from having a core each.
    bool crowds(int threads) const;
    // The engine threads that find a free core now: at least one, at most `threads`.
    int freeCores(int threads) const;
};

}  // namespace parlo
