// What a dictation costs the user in waiting, measured on the private desktop against the real
// application: hotkey release → text in the focused field (minus the stand-in engine's own run),
// with the application's own trace of each phase after the release (PARLO_TRACE),
// hotkey press → first audio buffer, and the running application's CPU and memory while idle and
// while recording. Run inside scripts/test-env.sh.
#include "AppBenchSupport.h"
#include "BusyLoops.h"
#include "EngineAlone.h"
#include "support/InstalledParlo.h"
#include "support/SpeechPlayer.h"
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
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
using bench::addPhaseCounters;
using bench::engineSpan;
using bench::monotonicNanos;
using bench::phasesAfterRelease;
using bench::releaseClock;
using bench::ProcessUsage;

// The engine a Desktop runs: the stand-in by default; else the real whisper-cli (and the resident
// helper beside Parlo when `idleMinutes` > 0) with a model of base.en's size.
struct EngineSetup {
    fs::path sizedModel;  // empty: the stand-in engine and the test models
    int idleMinutes = 10;
    bool fit = false;
    bool segmented = false;
    fs::path executable = PARLO_EXECUTABLE;  // another build of parlo, to compare two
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
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", setup.executable, engine);
        parlo_->command({"set-hotkey", "f5"});
        parlo_->command({"set-model", real ? "base.en" : "tiny.en"});
        // A sine tone holds no speech, so the phantom filter would not run the engine at all.
        amendConfig(home, {{"phantomFilter", false}});
        if (real) {
#ifdef PARLO_ENGINE_HELPER
            if (setup.idleMinutes > 0) fs::copy_file(PARLO_ENGINE_HELPER, home / "install" / "parlo-engine");
#endif
            fs::create_symlink(setup.sizedModel, home / ".local/share/Parlo/models/ggml-base.en.bin");
            // A sine tone is no speech to the voice-activity model; the timing model decodes anyway.
            amendConfig(home, {{"voiceActivityDetection", false},
                               {"engineIdleMinutes", setup.idleMinutes},
                               {"engineAudioContext", setup.fit ? "fit" : "full"}});
            if (setup.segmented) amendConfig(home, {{"segmentedTranscription", true}});
        }
        // The test server's sine source runs in real time like a microphone; the null sink's
        // monitor only delivers in late bursts while nothing plays into it.
        // A segmented take is cut at pauses the voice-activity model hears, so it needs speech:
        // the recording played into the virtual microphone.
        segmented_ = setup.segmented;
        QProcess::execute("pactl", {"set-default-source", segmented_ ? "virtmic.monitor" : "sine"});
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
    bool segmented() const { return segmented_; }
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
    bool segmented_ = false;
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
        const long long released = monotonicNanos();
        d.key(false);
        // The window stamps its own text change: no polling shares the figure.
        const auto change = d.window().awaitChange(5000);
        if (change.text != "Hello world") {
            std::fprintf(stderr, "field: %s\n%s\n", d.window().field().toUtf8().constData(),
                         d.parlo().out().toUtf8().constData());
            state.SkipWithError("the text did not arrive");
            return;
        }
        const long long arrived = change.changed;
        state.SetIterationTime(static_cast<double>(arrived - released - d.lastEngineSpan()) / 1e9);
        test::pumpFor(1200);  // let the clipboard restore run before the next one
        addPhaseCounters(state, d.parlo().out());
    }
    firstBuffers = firstBufferTimes(d.parlo().out());
    if (!firstBuffers.empty()) state.counters["start_to_first_buffer_ms"] = firstBuffers.back();
}

// One dictation's figures: release → text in the field as the user waits for it (the window
// stamps its own text change), the engine's own span in the same dictation (from the application's
// trace), and every event after the release on one clock: the benchmark's key release, the
// application's traced phases, the paste key and the text reaching the window.
struct Sample {
    double total = 0;
    double engine = 0;
    double lastRequest = 0;  // the last engine request's span: a segmented take's last part
    std::vector<std::pair<std::string, double>> phases;  // the application's trace, ms after "release seen"
    std::vector<std::pair<std::string, double>> events;  // ms after the benchmark sent the release, in order
};

// Every event of one dictation on the benchmark's clock, ms after it sent the key release. The
// clipboard requests after the keystroke are the pasting application's; a name seen twice gets
// a count.
std::vector<std::pair<std::string, double>> timeline(const Sample& sample, double releaseSeen,
                                                     const test::TestWindowProcess::Change& change, long long sent,
                                                     long long answered) {
    std::vector<std::pair<std::string, double>> events{{"key release sent (benchmark)", 0}};
    std::map<std::string, int> seen;
    bool keystroke = false;
    for (const auto& [phase, at] : sample.phases) {
        std::string name = (keystroke ? "after the keystroke: " : "") + phase;
        keystroke = keystroke || phase == "paste keystroke sent";
        if (const int count = ++seen[name]; count > 1) name += " #" + std::to_string(count);
        events.emplace_back(name, releaseSeen + at);
    }
    const auto since = [&](long long nanos) { return static_cast<double>(nanos - sent) / 1e6; };
    if (change.keyStamped) events.emplace_back("window: paste key stamped by the X server", since(change.keyStamped));
    events.emplace_back("window: paste key reached the field", since(change.keyArrived));
    events.emplace_back("window: text in the field", since(change.changed));
    events.emplace_back("benchmark: the window's answer read", since(answered));
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return events;
}

// Holds the hotkey for `seconds`, then waits for the text; nothing when it did not arrive in a minute.
std::optional<Sample> dictate(Desktop& d, int seconds) {
    d.window().request("clear");
    std::optional<test::SpeechPlayer> speech;
    if (d.segmented()) speech.emplace();
    d.key(true);
    test::pumpFor(seconds * 1000);
    const long long released = monotonicNanos();
    d.key(false);
    speech.reset();
    const auto change = d.window().awaitChange(60000);
    const long long answered = monotonicNanos();
    if (change.text.isEmpty()) return std::nullopt;
    test::pumpFor(1200);  // the clipboard restore runs before the next one
    Sample sample;
    sample.total = static_cast<double>(change.changed - released) / 1e6;
    sample.phases = phasesAfterRelease(d.parlo().out());
    std::tie(sample.engine, sample.lastRequest) = engineSpan(sample.phases);
    if (const auto clock = releaseClock(d.parlo().out()))
        sample.events = timeline(sample, *clock - static_cast<double>(released) / 1e6, change, released, answered);
    return sample;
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
    const std::string key = setup.sizedModel.string() + std::to_string(setup.idleMinutes) +
                            std::to_string(setup.fit) + std::to_string(setup.segmented);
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
        const auto sample = dictate(d, seconds);
        if (!sample) {
            state.SkipWithError("the text did not arrive");
            return;
        }
        state.SetIterationTime(sample->total / 1e3);
        state.counters["engine_ms"] = sample->engine;
        state.counters["beyond_the_last_request_ms"] = sample->total - sample->lastRequest;
        state.counters["beyond_engine_ms"] = sample->total - sample->engine;
        addPhaseCounters(state, d.parlo().out());
    }
}

// --- the interleaved table ----------------------------------------------------------------------

struct Variant {
    std::string name;
    int seconds;
    EngineSetup setup;
    int busyLoops = 0;
    // Set: the engine alone, resident or per call, with Parlo's environment or the plain one.
    std::optional<std::pair<bool, bool>> engineAlone;
};

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string spread(std::vector<double> values) {
    if (values.empty()) return "–";
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 ? values[values.size() / 2]
                                            : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f [%.1f–%.1f]", median, values.front(), values.back());
    return text;
}

// Every variant is visited once per round, in turn, so a change of the machine's load falls on all
// of them alike. A visit starts Parlo, dictates at once after "Ready." (the first dictation, which
// may meet the warm-up), then `warm` more times.
// Whether one of the comma-separated texts in `list` occurs in `name`.
bool listed(const std::string& list, const std::string& name) {
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        if (!item.empty() && name.find(item) != std::string::npos) return true;
    return false;
}

// One visit of the engine alone: a fresh engine (a resident one loaded and warmed up first), then
// 1 + `warm` runs, the first counted apart as with Parlo.
bool visitEngineAlone(const Variant& variant, int warm, const fs::path& folder,
                      std::map<std::string, std::vector<Sample>>& firstSamples,
                      std::map<std::string, std::vector<Sample>>& warmSamples) {
    const auto [resident, parloEnvironment] = *variant.engineAlone;
    bench::EngineAlone engine(folder, variant.setup.sizedModel, variant.seconds, resident, parloEnvironment);
    if (!engine.ready()) return false;
    for (int i = 0; i <= warm; ++i) {
        const auto ms = engine.run();
        if (!ms) return false;
        Sample sample;
        sample.total = sample.engine = sample.lastRequest = *ms;
        (i == 0 ? firstSamples : warmSamples)[variant.name].push_back(sample);
        std::printf("  %s %s: engine %.0f ms\n", variant.name.c_str(), i == 0 ? "first" : "warm", *ms);
        std::fflush(stdout);
    }
    return true;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.size() % 2 ? values[values.size() / 2]
                                                  : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

int interleavedTable(int rounds, int warm, const std::string& only, const std::string& skip, bool withSegmented,
                     int busyLoops) {
    std::vector<Variant> variants;
    // PARLO_BENCH_BEFORE names another parlo executable: each variant runs with it too, interleaved.
    std::vector<std::pair<std::string, fs::path>> builds{{"", PARLO_EXECUTABLE}};
    if (const char* before = std::getenv("PARLO_BENCH_BEFORE"); before && *before)
        builds.insert(builds.begin(), {"before/", before});
    const auto sized = [](const std::string& name) { return fs::path(PARLO_SIZED_MODELS_DIR) / ("ggml-base.en-" + name + ".bin"); };
    for (const int load : busyLoops > 0 ? std::vector<int>{0, busyLoops} : std::vector<int>{0}) {
        const std::string loaded = load ? "busy" + std::to_string(load) + "/" : "";
        for (const int seconds : {3, 11}) {
            const std::string take = loaded + std::to_string(seconds) + "s/";
            const fs::path takeModel = sized(std::to_string(seconds) + "s");
            for (const auto& [name, resident, parloEnvironment] :
                 {std::tuple{"engine/resident/default_env", true, false}, std::tuple{"engine/resident/parlo_env", true, true},
                  std::tuple{"engine/per_call/default_env", false, false},
                  std::tuple{"engine/per_call/parlo_env", false, true}}) {
                const std::string full = take + name;
                if (!only.empty() && !listed(only, full)) continue;
                if (!skip.empty() && listed(skip, full)) continue;
                variants.push_back({full, seconds, EngineSetup{takeModel}, load, std::pair{resident, parloEnvironment}});
            }
            for (const auto& [name, idle, fit, segmented] :
                 {std::tuple{"resident/full", 10, false, false}, std::tuple{"resident/fit", 10, true, false},
                  std::tuple{"resident/fit/segmented", 10, true, true}, std::tuple{"per_call/full", 0, false, false},
                  std::tuple{"per_call/fit", 0, true, false}}) {
                // A part of a segmented take is a few seconds of speech: its model decodes as many
                // words as a 3 s take, not as the whole take.
                const fs::path model = segmented ? sized("3s") : takeModel;
                for (const auto& [build, executable] : builds) {
                    const std::string full = build + take + name;
                    if (segmented && !withSegmented) continue;
                    if (!only.empty() && !listed(only, full)) continue;
                    if (!skip.empty() && listed(skip, full)) continue;
                    variants.push_back({full, seconds, EngineSetup{model, idle, fit, segmented, executable}, load, std::nullopt});
                }
            }
        }
    }
    std::map<std::string, std::vector<Sample>> warmSamples, firstSamples;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d of %d, load average %s\n", round + 1, rounds, loadAverage().c_str());
        std::fflush(stdout);
        for (const Variant& variant : variants) {
            desktopInstance().reset();
            const bench::BusyLoops loops(variant.busyLoops);
            if (variant.engineAlone) {
                test::TempHome folder;
                if (!visitEngineAlone(variant, warm, folder.path(), firstSamples, warmSamples))
                    std::fprintf(stderr, "%s: the engine gave no text\n", variant.name.c_str());
                continue;
            }
            auto d = std::make_unique<Desktop>(variant.setup);
            if (!d->ready()) {
                std::fprintf(stderr, "%s: Parlo did not start\n%s\n", variant.name.c_str(),
                             d->parlo().err().toUtf8().constData());
                continue;
            }
            for (int i = 0; i <= warm; ++i) {
                const auto sample = dictate(*d, variant.seconds);
                if (!sample) {
                    std::fprintf(stderr, "%s: the text did not arrive\n", variant.name.c_str());
                    break;
                }
                (i == 0 ? firstSamples : warmSamples)[variant.name].push_back(*sample);
                std::printf("  %s %s: release → text %.0f ms, engine %.0f ms\n", variant.name.c_str(),
                            i == 0 ? "first" : "warm", sample->total, sample->engine);
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nload average at the end %s\n\n", loadAverage().c_str());
    std::printf("| variant | n | release → text ms | engine ms | beyond the engine ms | beyond the last request ms | first after Ready: release → text | first: beyond the engine |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Variant& variant : variants) {
        std::vector<double> total, engine, beyond, beyondLast, firstTotal, firstBeyond;
        for (const Sample& s : warmSamples[variant.name]) {
            total.push_back(s.total);
            engine.push_back(s.engine);
            beyond.push_back(s.total - s.engine);
            beyondLast.push_back(s.total - s.lastRequest);
        }
        for (const Sample& s : firstSamples[variant.name]) {
            firstTotal.push_back(s.total);
            firstBeyond.push_back(s.total - s.engine);
        }
        std::printf("| %s | %zu | %s | %s | %s | %s | %s | %s |\n", variant.name.c_str(), total.size(),
                    spread(total).c_str(), spread(engine).c_str(), spread(beyond).c_str(), spread(beyondLast).c_str(),
                    spread(firstTotal).c_str(), spread(firstBeyond).c_str());
    }
    // Parlo's release → text over the engine alone with the plain environment, on the same take and load.
    std::printf("\nRelease → text over the engine alone (default environment), warm medians:\n");
    for (const Variant& variant : variants) {
        if (variant.engineAlone || variant.setup.segmented || variant.setup.fit || variant.name.starts_with("before/")) continue;
        const bool resident = variant.setup.idleMinutes > 0;
        const std::string alone = variant.name.substr(0, variant.name.rfind(resident ? "resident/" : "per_call/")) +
                                  (resident ? "engine/resident/default_env" : "engine/per_call/default_env");
        std::vector<double> parloTotals, engineTotals;
        for (const Sample& s : warmSamples[variant.name]) parloTotals.push_back(s.total);
        for (const Sample& s : warmSamples[alone]) engineTotals.push_back(s.total);
        if (parloTotals.empty() || engineTotals.empty()) continue;
        std::printf("  %-40s %.2f (%.0f ms / %.0f ms)\n", variant.name.c_str(), medianOf(parloTotals) / medianOf(engineTotals),
                    medianOf(parloTotals), medianOf(engineTotals));
    }
    // Every event of the warm dictations on one clock, from the benchmark's key release to the text
    // in the window: when it came (ms after the release) and its share (ms since the event before).
    std::printf("\nEvents after the release (warm dictations; median [min–max]): at ms | since the one before ms\n");
    for (const Variant& variant : variants) {
        if (variant.engineAlone) continue;
        std::map<std::string, std::vector<double>> at, share;
        for (const Sample& s : warmSamples[variant.name]) {
            double previous = 0;
            for (const auto& [name, when] : s.events) {
                at[name].push_back(when);
                share[name].push_back(when - previous);
                previous = when;
            }
        }
        std::vector<std::pair<double, std::string>> order;
        for (auto& [name, values] : at) {
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            order.emplace_back(sorted[sorted.size() / 2], name);
        }
        std::sort(order.begin(), order.end());
        std::printf("\n%s (load average %s)\n", variant.name.c_str(), loadAverage().c_str());
        for (const auto& [median, name] : order)
            std::printf("  %-62s %-24s %s\n", name.c_str(), spread(at[name]).c_str(), spread(share[name]).c_str());
    }
    return 0;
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
#ifdef PARLO_SIZED_MODELS_DIR
    // --interleaved[=ROUNDS] [--warm=N] [--only=TEXT,...] [--skip=TEXT,...] [--segmented] [--busy=N]: the
    // table of every variant (whose name holds one of the --only texts and none of the --skip ones),
    // rounds interleaved; with --busy each variant also runs beside N spinning processes.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--interleaved", 0) != 0) continue;
        int rounds = arg.size() > 14 ? std::atoi(arg.c_str() + 14) : 3;
        int warm = 2;
        std::string only, skip;
        bool segmented = false;
        int busy = 0;
        for (int j = 1; j < argc; ++j) {
            const std::string other = argv[j];
            if (other.rfind("--warm=", 0) == 0) warm = std::atoi(other.c_str() + 7);
            if (other.rfind("--only=", 0) == 0) only = other.substr(7);
            if (other.rfind("--skip=", 0) == 0) skip = other.substr(7);
            if (other == "--segmented") segmented = true;
            if (other.rfind("--busy=", 0) == 0) busy = std::atoi(other.c_str() + 7);
        }
        const int status = parlo::interleavedTable(rounds, warm, only, skip, segmented, busy);
        parlo::desktopInstance().reset();
        return status;
    }
#endif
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
