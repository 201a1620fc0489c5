#include "speech/CpuLoad.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <thread>

namespace parlo {

namespace {

std::string fileText(const char* path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int coresWeMayUse() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

}  // namespace

CpuLoad CpuLoad::now() {
    return parse(fileText("/proc/pressure/cpu"), fileText("/proc/loadavg"), coresWeMayUse());
}

CpuLoad CpuLoad::parse(std::string_view pressure, std::string_view loadAverage, int cpus) {
    CpuLoad load;
    load.cpus = std::max(1, cpus);
    // "some avg10=12.34 avg60=… total=…" on the first line.
    if (pressure.starts_with("some ")) {
        constexpr std::string_view key = "avg10=";
        if (const auto at = pressure.find(key); at != std::string_view::npos)
            if (const auto percent = number(pressure.substr(at + key.size())))
                load.waitingShare = std::clamp(*percent / 100.0, 0.0, 1.0);
    }
    // "0.52 0.58 0.59 3/612 12345": averages, then running/all tasks.
    if (const auto average = number(loadAverage)) load.loadAverage = *average;
    if (const auto slash = loadAverage.find('/'); slash != std::string_view::npos) {
        const auto start = loadAverage.rfind(' ', slash);
        if (start != std::string_view::npos)
            if (const auto running = number(loadAverage.substr(start + 1, slash - start - 1)))
                load.runnable = static_cast<int>(*running);
    }
    return load;
}

int CpuLoad::freeCores(int threads) const {
    // Others running now, without the reader; the minute's average as well, as a build's jobs
    // come and go between two looks.
    const double others = std::max<double>(runnable - 1, loadAverage);
    const int free = cpus - static_cast<int>(others + 0.5);
    return std::clamp(free, 1, std::max(1, threads));
}

bool CpuLoad::crowds(int threads) const {
    // A quarter of the time with some task queued for a core is a machine whose cores are all
    // taken now and then; an idle desktop stays near nothing even while an engine runs.
    if (waitingShare && *waitingShare >= 0.25) return true;
    return std::max(runnable - 1, 0) > cpus - threads;
}

}  // namespace parlo
