#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The traced phases after the last release, in order, ms after "release seen".
inline std::vector<std::pair<std::string, double>> phasesAfterRelease(const QString& output) {
    std::vector<std::pair<std::string, double>> phases;
    const QStringList lines = output.split('\n');
    const auto last = lines.lastIndexOf(QRegularExpression("^Trace: release seen .*$"));
    if (last < 0) return phases;
    static const QRegularExpression line("^Trace: (.*) ([-+][0-9.]+) ms$");
    for (auto i = last; i < lines.size(); ++i)
        if (const auto match = line.match(lines[i]); match.hasMatch())
            phases.emplace_back(match.captured(1).toStdString(), match.captured(2).toDouble());
    return phases;
}

// The monotonic clock's reading at the last "release seen", in ms; none without it.
inline std::optional<double> releaseClock(const QString& output) {
    const QStringList lines = output.split('\n');
    const auto last = lines.lastIndexOf(QRegularExpression("^Trace clock: .*$"));
    if (last < 0) return std::nullopt;
    return lines[last].mid(13).section(' ', 0, 0).toDouble();
}

// The engine's own time after the release: each request's span from sent to answered (per call:
// from start to end), summed, so a segmented take counts only what is left at the release; and
// the last request's span alone.
inline std::pair<double, double> engineSpan(const std::vector<std::pair<std::string, double>>& phases) {
    double total = 0, last = 0, began = -1;
    for (const auto& [name, at] : phases) {
        if (name == "request sent to the resident engine" || name == "per-call engine starting") began = at;
        if ((name == "resident engine answered" || name == "per-call engine ended") && began >= 0) {
            total += at - began;
            last = at - began;
            began = -1;
        }
    }
    return {total, last};
}

// One dictation on a desktop whose test window stamps its own paste key and text change. The
// figure is release → text in the field minus the engine's run as Parlo waited for it, from its
// start to its end (the process's start and end included). Counters give every event on the
// benchmark's clock, ms after the key left: Parlo's traced phases, the window's paste key and text.
inline void reportDictation(benchmark::State& state, long long released, long long changed, long long keyArrived,
                            long long keyStamped, const QString& log, const std::filesystem::path& timesFile) {
    const double total = static_cast<double>(changed - released) / 1e6;
    const auto phases = phasesAfterRelease(log);
    const double engine = engineSpan(phases).first;
    state.SetIterationTime((total - engine) / 1e3);
    state.counters["engine_ms"] = engine;
    // What the figure was before it took the engine's whole run: the stand-in's own span only.
    state.counters["beyond_stand_in_own_span_ms"] = total - static_cast<double>(lastEngineSpan(timesFile)) / 1e6;
    const auto since = [&](long long nanos) { return static_cast<double>(nanos - released) / 1e6; };
    if (keyStamped) state.counters["at_window_paste_key_stamped"] = since(keyStamped);
    state.counters["at_window_paste_key_arrived"] = since(keyArrived);
    state.counters["at_window_text_changed"] = total;
    const auto clock = releaseClock(log);
    if (!clock) return;
    const double seen = *clock - static_cast<double>(released) / 1e6;
    std::map<std::string, int> count;
    for (const auto& [phase, at] : phases) {
        std::string name = "at_" + phase;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        if (const int n = ++count[name]; n > 1) name += "_" + std::to_string(n);
        state.counters[name] = seen + at;
    }
}

// The parlo executable to measure: this build's, or another build's named by PARLO_BENCH_EXECUTABLE
// (its program library beside it), to compare two builds on the same machine in turn.
inline std::filesystem::path parloUnderTest(const std::filesystem::path& built) {
    const char* other = std::getenv("PARLO_BENCH_EXECUTABLE");
    return other && *other ? std::filesystem::path(other) : built;
}

// The machine's one-minute load average, reported beside figures taken on a shared machine.
inline double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

}  // namespace parlo::bench
