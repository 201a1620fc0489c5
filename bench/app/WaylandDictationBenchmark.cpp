// What a dictation costs the user in waiting on Wayland, against the real application on a headless
// sway: hotkey release → text in a Qt field on Wayland (minus the stand-in engine's own run), with
// the application's trace of each phase (PARLO_TRACE), speech played into the virtual microphone;
// the `parlo ptt` round trip a compositor
// binding pays; the running application's CPU while idle. The key goes over the session bus, as
// `parlo ptt` sends it. Run as root inside scripts/test-env.sh (the compositor runs as a test user).
#include "AppBenchSupport.h"
#include "support/HeadlessSway.h"
#include "support/InstalledParlo.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace parlo {
namespace {

namespace fs = std::filesystem;

class WaylandDesktop {
public:
    WaylandDesktop() {
        const fs::path home = home_.path();
        test::InstalledParlo::markWelcomeCompleted(home);
        test::InstalledParlo::placeTestModels(home);
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
        parlo_->command({"set-hotkey", "f5"});
        parlo_->command({"set-model", "tiny.en"});
        if (!test::HeadlessSway::unavailableReason().empty()) return;
        sway_ = std::make_unique<test::HeadlessSway>();
        if (sway_->socket().empty()) return;
        QProcessEnvironment environment;
        environment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway_->socket().string()));
        environment.insert("PARLO_STAND_IN_TIMES", QString::fromStdString(timesFile().string()));
        environment.insert("PARLO_TRACE", "1");
        parlo_->start(environment);
        ready_ = parlo_->waitForLine("Ready.", 120000);
        environment.insert("QT_QPA_PLATFORM", "wayland");
        window_ = std::make_unique<test::TestWindowProcess>(PARLO_INSERTION_WINDOW, QStringList{}, environment);
        ready_ = ready_ && window_->started() &&
                 test::pumpUntil([&] { return window_->request("focus field") == "ok"; }, 15000);
    }

    bool ready() const { return ready_; }
    fs::path timesFile() const { return home_.path() / "engine-times"; }
    test::InstalledParlo& parlo() { return *parlo_; }
    test::TestWindowProcess& window() { return *window_; }

    // What the compositor's binding does through `parlo ptt`, without the process start.
    static void key(bool down) {
        auto call = QDBusMessage::createMethodCall("org.parlo.desktop", "/org/parlo/desktop",
                                                   "org.parlo.desktop.PushToTalk", down ? "Press" : "Release");
        QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

private:
    test::TempHome home_;
    std::unique_ptr<test::InstalledParlo> parlo_;
    std::unique_ptr<test::HeadlessSway> sway_;
    std::unique_ptr<test::TestWindowProcess> window_;
    bool ready_ = false;
};

std::unique_ptr<WaylandDesktop>& desktopInstance() {
    static std::unique_ptr<WaylandDesktop> instance;
    return instance;
}

WaylandDesktop& desktop() {
    auto& instance = desktopInstance();
    if (!instance) instance = std::make_unique<WaylandDesktop>();
    return *instance;
}

void releaseToText(benchmark::State& state) {
    WaylandDesktop& d = desktop();
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on sway");
        return;
    }
    for (auto _ : state) {
        d.window().request("clear");
        long long released = 0;
        {
            // The virtual microphone delivers its first buffer a second or two late: held past that.
            test::SpeechPlayer speech;
            WaylandDesktop::key(true);
            test::pumpFor(3000);
            WaylandDesktop::key(false);
            released = bench::monotonicNanos();
        }
        QElapsedTimer waited;
        waited.start();
        while (d.window().field() != "Hello world" && waited.elapsed() < 5000) test::pumpFor(2);
        if (waited.elapsed() >= 5000) {
            std::fprintf(stderr, "field: %s\n%s\n%s\n", d.window().field().toUtf8().constData(),
                         d.parlo().out().toUtf8().constData(), d.parlo().err().toUtf8().constData());
            state.SkipWithError("the text did not arrive");
            return;
        }
        const long long arrived = bench::monotonicNanos();
        state.SetIterationTime(static_cast<double>(arrived - released - bench::lastEngineSpan(d.timesFile())) / 1e9);
        test::pumpFor(1200);  // the clipboard restore runs before the next one
        bench::addPhaseCounters(state, d.parlo().out());
    }
    state.counters["load_average_1min"] = bench::loadAverage();
}

// `parlo ptt release` with nothing pressed: a process start, one bus call, its answer.
void pttRoundTrip(benchmark::State& state) {
    WaylandDesktop& d = desktop();
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on sway");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        const int status = d.parlo().command({"ptt", "release"});
        state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
        if (status != 0) state.SkipWithError("parlo ptt failed");
    }
    state.counters["load_average_1min"] = bench::loadAverage();
}

void idleUsage(benchmark::State& state) {
    WaylandDesktop& d = desktop();
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on sway");
        return;
    }
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const auto before = bench::ProcessUsage::of(d.parlo().processId());
        test::pumpFor(static_cast<int>(seconds * 1000));
        const auto after = bench::ProcessUsage::of(d.parlo().processId());
        state.counters["cpu_percent_of_a_core"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters["rss_mb"] = after.rssMegabytes;
    }
    state.counters["load_average_1min"] = bench::loadAverage();
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("Wayland/ReleaseToTextWithoutEngine", parlo::releaseToText)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Wayland/PttRoundTrip", parlo::pttRoundTrip)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Wayland/IdleUsage", parlo::idleUsage)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    parlo::desktopInstance().reset();
    return 0;
}
