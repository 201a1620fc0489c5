#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// What the benchmarks of the running application share: the clock, a process's CPU and memory from
// /proc, the stand-in engine's own span, the application's phase trace as counters.
namespace parlo::bench {

inline long long monotonicNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// CPU seconds used so far and resident memory of a process.
struct ProcessUsage {
    double cpuSeconds = 0;
    double rssMegabytes = 0;

    static ProcessUsage of(qint64 pid) {
        ProcessUsage usage;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stoull(field);
            if (i == 15) system = std::stoull(field);
        }
        usage.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) usage.rssMegabytes = std::stod(line.substr(6)) / 1024.0;
        return usage;
    }
};

// The stand-in engine's span of its last run (PARLO_STAND_IN_TIMES), in nanoseconds.
inline long long lastEngineSpan(const std::filesystem::path& timesFile) {
    std::ifstream in(timesFile);
    long long start = 0, end = 0, lastStart = 0, lastEnd = 0;
    while (in >> start >> end) {
        lastStart = start;
        lastEnd = end;
    }
    return lastEnd - lastStart;
}

// The last dictation's trace: each phase's milliseconds after the release, as counters named
// after the phase, so the aggregates give every phase's median and spread.
inline void addPhaseCounters(benchmark::State& state, const QString& output) {
    const QStringList lines = output.split('\n');
    // A string list's search takes whole lines only.
    const auto last = lines.lastIndexOf(QRegularExpression("^Trace: release seen .*$"));
    if (last < 0) return;
    static const QRegularExpression traced("^Trace: (.*) \\+([0-9.]+) ms$");
    for (auto i = last; i < lines.size(); ++i) {
        const auto match = traced.match(lines[i]);
        if (!match.hasMatch()) continue;
        QString name = match.captured(1);
        name.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
        state.counters["ms_" + name.toStdString()] = match.captured(2).toDouble();
    }
}

// The machine's one-minute load average, reported beside figures taken on a shared machine.
inline double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

}  // namespace parlo::bench
