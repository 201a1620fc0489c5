// What a dictation costs the user in waiting, measured on the private desktop against the real
// application: hotkey release → text in the focused field (minus the stand-in engine's own run),
// hotkey press → first audio buffer, and the running application's CPU and memory while idle and
// while recording. Run inside scripts/test-env.sh.
#include "support/InstalledParlo.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;

long long monotonicNanos() {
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

// One running Parlo with the stand-in engine, hotkey F5, and a test window holding the cursor.
class Desktop {
public:
    Desktop() {
        const fs::path home = home_.path();
        test::InstalledParlo::markWelcomeCompleted(home);
        test::InstalledParlo::placeTestModels(home);
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
        parlo_->command({"set-hotkey", "f5"});
        parlo_->command({"set-model", "tiny.en"});
        // The test server's sine source runs in real time like a microphone; the null sink's
        // monitor only delivers in late bursts while nothing plays into it.
        QProcess::execute("pactl", {"set-default-source", "sine"});
        window_ = std::make_unique<test::TestWindowProcess>(PARLO_INSERTION_WINDOW);
        window_->request("focus field");
        QProcessEnvironment environment;
        environment.insert("PARLO_STAND_IN_TIMES", QString::fromStdString(timesFile().string()));
        parlo_->start(environment);
        ready_ = parlo_->waitForLine("Ready.");
        display_ = XOpenDisplay(nullptr);
    }
    ~Desktop() {
        if (display_) XCloseDisplay(display_);
    }

    bool ready() const { return ready_ && display_; }
    fs::path timesFile() const { return home_.path() / "engine-times"; }
    test::InstalledParlo& parlo() { return *parlo_; }
    test::TestWindowProcess& window() { return *window_; }

    void key(bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_F5), down ? True : False, CurrentTime);
        XSync(display_, False);
    }

    // The stand-in engine's span of its last run, in nanoseconds.
    long long lastEngineSpan() const {
        std::ifstream in(timesFile());
        long long start = 0, end = 0, lastStart = 0, lastEnd = 0;
        while (in >> start >> end) {
            lastStart = start;
            lastEnd = end;
        }
        return lastEnd - lastStart;
    }

private:
    test::TempHome home_;
    std::unique_ptr<test::InstalledParlo> parlo_;
    std::unique_ptr<test::TestWindowProcess> window_;
    Display* display_ = nullptr;
    bool ready_ = false;
};

// Built on first use, ended by main while the QApplication still exists.
std::unique_ptr<Desktop>& desktopInstance() {
    static std::unique_ptr<Desktop> instance;
    return instance;
}

Desktop& desktop() {
    auto& instance = desktopInstance();
    if (!instance) instance = std::make_unique<Desktop>();
    return *instance;
}

// Milliseconds the recorder reported from start to its first buffer, in the lines after `from`.
std::vector<double> firstBufferTimes(const QString& output) {
    std::vector<double> times;
    for (const QString& line : output.split('\n'))
        if (line.startsWith("Audio first buffer: ")) times.push_back(line.mid(20).section(' ', 0, 0).toDouble());
    return times;
}

void releaseToText(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready()) {
        std::fprintf(stderr, "%s\n%s\n", d.parlo().out().toUtf8().constData(), d.parlo().err().toUtf8().constData());
        state.SkipWithError("Parlo did not start");
        return;
    }
    std::vector<double> firstBuffers;
    for (auto _ : state) {
        d.window().request("clear");
        d.key(true);
        test::pumpFor(400);
        d.key(false);
        const long long released = monotonicNanos();
        // Asking the window every 2 ms keeps the polling's own share of the figure small.
        QElapsedTimer waited;
        waited.start();
        while (d.window().field() != "Hello world" && waited.elapsed() < 5000) test::pumpFor(2);
        if (waited.elapsed() >= 5000) {
            std::fprintf(stderr, "field: %s\n%s\n", d.window().field().toUtf8().constData(),
                         d.parlo().out().toUtf8().constData());
            state.SkipWithError("the text did not arrive");
            return;
        }
        const long long arrived = monotonicNanos();
        state.SetIterationTime(static_cast<double>(arrived - released - d.lastEngineSpan()) / 1e9);
        test::pumpFor(1200);  // let the clipboard restore run before the next one
    }
    firstBuffers = firstBufferTimes(d.parlo().out());
    if (!firstBuffers.empty()) state.counters["start_to_first_buffer_ms"] = firstBuffers.back();
}

void usageOver(benchmark::State& state, bool recording) {
    Desktop& d = desktop();
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start");
        return;
    }
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        if (recording) d.key(true);
        const ProcessUsage before = ProcessUsage::of(d.parlo().processId());
        test::pumpFor(static_cast<int>(seconds * 1000));
        const ProcessUsage after = ProcessUsage::of(d.parlo().processId());
        if (recording) d.key(false);
        state.counters["cpu_percent_of_a_core"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters["rss_mb"] = after.rssMegabytes;
        test::pumpFor(1500);
    }
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("ReleaseToTextWithoutEngine", parlo::releaseToText)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("IdleUsage", [](benchmark::State& s) { parlo::usageOver(s, false); })
        ->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("RecordingUsage", [](benchmark::State& s) { parlo::usageOver(s, true); })
        ->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    parlo::desktopInstance().reset();
    return 0;
}
