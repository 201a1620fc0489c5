// What a dictation costs the user in waiting, measured on the private desktop against the real
// application: hotkey release → text in the focused field (minus the stand-in engine's own run),
// with the application's own trace of each phase after the release (PARLO_TRACE),
// hotkey press → first audio buffer, and the running application's CPU and memory while idle and
// while recording. Run inside scripts/test-env.sh.
#include "AppBenchSupport.h"
#include "support/InstalledParlo.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// The engine a Desktop runs: the stand-in by default; else the real whisper-cli (and the resident
// helper beside Parlo when `idleMinutes` > 0) with a model of base.en's size.
struct EngineSetup {
    fs::path sizedModel;  // empty: the stand-in engine and the test models
    int idleMinutes = 10;
    bool fit = false;
};

// Adds members to config.json.
void amendConfig(const fs::path& home, const QJsonObject& members) {
    QFile file(QString::fromStdString((home / ".local/share/Parlo/config.json").string()));
    if (!file.open(QIODevice::ReadOnly)) return;
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    for (auto it = members.begin(); it != members.end(); ++it) root.insert(it.key(), it.value());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(root).toJson());
}

// One running Parlo, hotkey F5, and a test window holding the cursor.
class Desktop {
public:
    explicit Desktop(const EngineSetup& setup = {}) {
        const fs::path home = home_.path();
        test::InstalledParlo::markWelcomeCompleted(home);
        test::InstalledParlo::placeTestModels(home);
        const bool real = !setup.sizedModel.empty();
        const fs::path engine = real ? fs::path(QStandardPaths::findExecutable("whisper-cli").toStdString())
                                     : fs::path(PARLO_STAND_IN_ENGINE);
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", PARLO_EXECUTABLE, engine);
        parlo_->command({"set-hotkey", "f5"});
        parlo_->command({"set-model", real ? "base.en" : "tiny.en"});
        if (real) {
#ifdef PARLO_ENGINE_HELPER
            if (setup.idleMinutes > 0) fs::copy_file(PARLO_ENGINE_HELPER, home / "install" / "parlo-engine");
#endif
            fs::create_symlink(setup.sizedModel, home / ".local/share/Parlo/models/ggml-base.en.bin");
            // A sine tone is no speech to the voice-activity model; the timing model decodes anyway.
            amendConfig(home, {{"voiceActivityDetection", false},
                               {"engineIdleMinutes", setup.idleMinutes},
                               {"engineAudioContext", setup.fit ? "fit" : "full"}});
        }
        // The test server's sine source runs in real time like a microphone; the null sink's
        // monitor only delivers in late bursts while nothing plays into it.
        QProcess::execute("pactl", {"set-default-source", "sine"});
        window_ = std::make_unique<test::TestWindowProcess>(PARLO_INSERTION_WINDOW);
        window_->request("focus field");
        QProcessEnvironment environment;
        environment.insert("PARLO_STAND_IN_TIMES", QString::fromStdString(timesFile().string()));
        environment.insert("PARLO_TRACE", "1");
        parlo_->start(environment);
        ready_ = parlo_->waitForLine("Ready.", 120000);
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

    long long lastEngineSpan() const { return bench::lastEngineSpan(timesFile()); }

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
        const long long released = bench::monotonicNanos();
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
        const long long arrived = bench::monotonicNanos();
        state.SetIterationTime(static_cast<double>(arrived - released - d.lastEngineSpan()) / 1e9);
        test::pumpFor(1200);  // let the clipboard restore run before the next one
        bench::addPhaseCounters(state, d.parlo().out());
    }
    firstBuffers = firstBufferTimes(d.parlo().out());
    if (!firstBuffers.empty()) state.counters["start_to_first_buffer_ms"] = firstBuffers.back();
}

double traced(const QString& output, const char* phase) {
    const QStringList lines = output.split('\n');
    const auto release = lines.lastIndexOf(QRegularExpression("^Trace: release seen "));
    const QRegularExpression wanted(QString("^Trace: ") + phase + " \\+([0-9.]+) ms$");
    for (auto i = std::max<qsizetype>(release, 0); i < lines.size(); ++i)
        if (const auto match = wanted.match(lines[i]); match.hasMatch()) return match.captured(1).toDouble();
    return -1;
}

// The application with the real engine and a model of base.en's size: a hold of `seconds`, then
// release → text in the field, the engine's own span from the trace, and what is left over.
void releaseToTextWithEngine(benchmark::State& state, EngineSetup setup, int seconds) {
    if (!fs::exists(setup.sizedModel)) {
        state.SkipWithError("no base.en-size model; build the engine_bench_models target");
        return;
    }
    // One Parlo at a time holds the hotkey: this replaces whichever runs.
    auto& desktop = desktopInstance();
    static std::string current;
    const std::string key = setup.sizedModel.string() + std::to_string(setup.idleMinutes) + std::to_string(setup.fit);
    if (current != key) {
        desktop.reset();
        desktop = std::make_unique<Desktop>(setup);
        current = key;
        if (desktop->ready()) test::pumpFor(3000);  // the warm-up after "Ready." is not what this measures
    }
    Desktop& d = *desktop;
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start");
        return;
    }
    for (auto _ : state) {
        d.window().request("clear");
        d.key(true);
        test::pumpFor(seconds * 1000);
        d.key(false);
        const long long released = bench::monotonicNanos();
        QElapsedTimer waited;
        waited.start();
        while (d.window().field().isEmpty() && waited.elapsed() < 60000) test::pumpFor(2);
        const long long arrived = bench::monotonicNanos();
        if (waited.elapsed() >= 60000) {
            state.SkipWithError("the text did not arrive");
            return;
        }
        state.SetIterationTime(static_cast<double>(arrived - released) / 1e9);
        test::pumpFor(1200);
        const QString out = d.parlo().out();
        const bool resident = setup.idleMinutes > 0;
        const double engine = resident ? traced(out, "resident engine answered") -
                                             traced(out, "request sent to the resident engine")
                                       : traced(out, "per-call engine ended") - traced(out, "per-call engine starting");
        const double total = static_cast<double>(arrived - released) / 1e6;
        state.counters["engine_ms"] = engine;
        state.counters["beyond_engine_ms"] = total - engine;
        bench::addPhaseCounters(state, out);
    }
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
        const bench::ProcessUsage before = bench::ProcessUsage::of(d.parlo().processId());
        test::pumpFor(static_cast<int>(seconds * 1000));
        const bench::ProcessUsage after = bench::ProcessUsage::of(d.parlo().processId());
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
#ifdef PARLO_SIZED_MODELS_DIR
    // Sequential per variant (each is its own running Parlo holding the same hotkey).
    for (const int seconds : {3, 11}) {
        const std::filesystem::path model = std::filesystem::path(PARLO_SIZED_MODELS_DIR) / ("ggml-base.en-" + std::to_string(seconds) + "s.bin");
        for (const auto& [name, idle, fit] : {std::tuple{"resident/full", 10, false}, std::tuple{"resident/fit", 10, true},
                                              std::tuple{"per_call/full", 0, false}, std::tuple{"per_call/fit", 0, true}}) {
            const parlo::EngineSetup setup{model, idle, fit};
            benchmark::RegisterBenchmark(("ReleaseToText/base.en/" + std::to_string(seconds) + "s/" + name).c_str(),
                                         [setup, seconds](benchmark::State& s) {
                                             parlo::releaseToTextWithEngine(s, setup, seconds);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    parlo::desktopInstance().reset();
    return 0;
}
