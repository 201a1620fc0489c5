// What a dictation costs the user in waiting on Wayland, against the real application on a headless
// sway, in the compositor's session as its user runs it (Parlo started by the compositor's
// configuration, F5 bound to `parlo ptt press` / `release`, the session's own bus): hotkey release →
// text in a Qt field on Wayland, minus the engine's run, by two routes: the key pressed on a
// virtual keyboard, so the compositor's binding starts `parlo ptt` as it would for the user, and the
// call `parlo ptt` makes, sent straight to the session bus. The window stamps its own paste key and
// text change, and the application's trace (PARLO_TRACE) lines up every phase on the same clock.
// Also the `parlo ptt` round trip and the running application's CPU while idle. Run as root inside
// scripts/test-env.sh (the compositor runs as a test user).
#include "AppBenchSupport.h"
#include "VirtualKeyboard.h"
#include "SessionParlo.h"
#include "support/HeadlessSway.h"
#include "support/TestWindowProcess.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <linux/input-event-codes.h>

#include <map>
#include <pwd.h>
#include <unistd.h>
#include <memory>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// How the key reaches Parlo.
enum class Route { binding, busCall };

class WaylandDesktop {
    static constexpr const char* busName = "parlo-sway-session";

public:
    WaylandDesktop() {
        if (!test::HeadlessSway::unavailableReason().empty()) return;
        parlo_ = std::make_unique<bench::SessionParlo>("f5", test::HeadlessSway::user);
        if (!parlo_->ready()) return;
        const std::string exe = parlo_->executable().string();
        const fs::path busFile = parlo_->home() / "bus";
        // The session's bus address is written down for the direct calls and `parlo ptt` of the benchmark.
        const std::string config = "exec sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + busFile.string() + "; exec " +
                                   exe + " start > " + parlo_->logFile().string() + " 2>&1'\n" +
                                   "bindsym --no-repeat F5 exec " + exe + " ptt press\n" +
                                   "bindsym --release F5 exec " + exe + " ptt release\n";
        sway_ = std::make_unique<test::HeadlessSway>(config, parlo_->environment(), true);
        if (sway_->socket().empty()) return;
        if (!test::pumpUntil([&] { return log().contains("\nReady.\n"); }, 120000)) {
            std::fprintf(stderr, "%s\n", log().toUtf8().constData());
            return;
        }
        busAddress_ = QString::fromStdString(bench::readAll(busFile)).trimmed();
        busConnected_ = bench::connectAsUser(busAddress_, test::HeadlessSway::user, busName);
        keyboard_ = std::make_unique<bench::VirtualKeyboard>(sway_->socket());
        QProcessEnvironment window;
        window.insert("QT_QPA_PLATFORM", "wayland");
        window.insert("WAYLAND_DISPLAY", QString::fromStdString(sway_->socket().string()));
        window_ = std::make_unique<test::TestWindowProcess>(PARLO_INSERTION_WINDOW, QStringList{}, window);
        ready_ = busConnected_ && keyboard_->ready() && window_->started() &&
                 test::pumpUntil([&] { return window_->request("focus field") == "ok"; }, 15000);
        if (!ready_)
            std::fprintf(stderr, "bus %s: %d, keyboard: %d, window: %d\n%s\n", busAddress_.toUtf8().constData(),
                         busConnected_, keyboard_->ready(), window_->started(), log().toUtf8().constData());
    }
    ~WaylandDesktop() {
        if (busConnected_) QDBusConnection::disconnectFromBus(busName);
    }

    bool ready() const { return ready_; }
    fs::path timesFile() const { return parlo_->timesFile(); }
    QString log() const { return parlo_->log(); }
    const QString& busAddress() const { return busAddress_; }
    fs::path executable() const { return parlo_->executable(); }
    test::TestWindowProcess& window() { return *window_; }
    const bench::SessionParlo& parlo() const { return *parlo_; }

    // The key going down or up by `route`; the monotonic nanoseconds at which it was sent.
    long long key(Route route, bool down) {
        if (route == Route::binding) return keyboard_->key(KEY_F5, down);
        const long long sent = bench::monotonicNanos();
        bench::pushToTalk(busName, down);
        return sent;
    }

    // The running application: started by the compositor, so found by its executable.
    qint64 processId() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error))
            if (fs::read_symlink(entry.path() / "exe", error) == parlo_->executable())
                return std::stoll(entry.path().filename().string());
        return 0;
    }

private:
    std::unique_ptr<bench::SessionParlo> parlo_;
    std::unique_ptr<test::HeadlessSway> sway_;
    bool busConnected_ = false;
    std::unique_ptr<bench::VirtualKeyboard> keyboard_;
    std::unique_ptr<test::TestWindowProcess> window_;
    QString busAddress_;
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

void releaseToText(benchmark::State& state, Route route) {
    WaylandDesktop& d = desktop();
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on sway");
        return;
    }
    bench::measureDictations(state, d.window(), d.parlo(), [&] {
        d.key(route, true);
        test::pumpFor(3000);
        return d.key(route, false);
    });
}

// `parlo ptt release` with nothing pressed: a process start, one bus call, its answer.
void pttRoundTrip(benchmark::State& state) {
    WaylandDesktop& d = desktop();
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on sway");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", d.busAddress());
    const passwd* account = ::getpwnam(test::HeadlessSway::user);
    for (auto _ : state) {
        QProcess ptt;
        ptt.setProcessEnvironment(environment);
        // As the session's user, as the compositor runs it: the bus takes no other.
        ptt.setChildProcessModifier([uid = account->pw_uid, gid = account->pw_gid] {
            if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        });
        QElapsedTimer took;
        took.start();
        ptt.start(QString::fromStdString(d.executable().string()), {"ptt", "release"});
        ptt.waitForFinished(10000);
        state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
        if (ptt.exitStatus() != QProcess::NormalExit || ptt.exitCode() != 0) state.SkipWithError("parlo ptt failed");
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
    const qint64 pid = d.processId();
    for (auto _ : state) {
        const auto before = bench::ProcessUsage::of(pid);
        test::pumpFor(static_cast<int>(seconds * 1000));
        const auto after = bench::ProcessUsage::of(pid);
        state.counters["cpu_percent_of_a_core"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters["rss_mb"] = after.rssMegabytes;
    }
    state.counters["load_average_1min"] = bench::loadAverage();
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    for (const auto& [name, route] : {std::pair{"Wayland/ReleaseToTextWithoutEngine/Binding", parlo::Route::binding},
                                      std::pair{"Wayland/ReleaseToTextWithoutEngine/BusCall", parlo::Route::busCall}})
        benchmark::RegisterBenchmark(name, [route = route](benchmark::State& s) { parlo::releaseToText(s, route); })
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
