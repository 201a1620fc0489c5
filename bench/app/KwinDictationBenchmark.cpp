// The wait after letting go on a headless KWin with the desktop portals, as a Plasma user runs
// Parlo: started inside the session, its hotkey (F9) bound through the GlobalShortcuts portal and
// held through KWin's fake input, the text pasted into a Qt field on Wayland through data-control
// and the RemoteDesktop portal's keys. Release → text in the field minus the engine's run, with
// every traced phase on the benchmark's clock (see WaylandDictationBenchmark.cpp). Run as root
// inside scripts/test-env.sh (the session runs as a test user).
#include "AppBenchSupport.h"
#include "support/HeadlessKwin.h"
#include "support/HomeForSessionUser.h"
#include "support/InstalledParlo.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace parlo {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Single quotes for the shell.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

constexpr const char* f9 = "67";  // evdev KEY_F9

class KwinDesktop {
public:
    KwinDesktop() {
        const fs::path home = home_.path();
        test::InstalledParlo::markWelcomeCompleted(home);
        test::InstalledParlo::placeTestModels(home);
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", bench::parloUnderTest(PARLO_EXECUTABLE),
                                                      PARLO_STAND_IN_ENGINE);
        parlo_->command({"set-hotkey", "f9"});
        parlo_->command({"set-model", "tiny.en"});
        if (!test::HeadlessKwin::unavailableReason().empty() || !test::HeadlessKwin::missingProgram().empty()) return;
        session_ = std::make_unique<test::HomeForSessionUser>(home, test::HeadlessKwin::user);
        if (!session_->ready()) return;
        std::ostringstream script;
        for (const std::string& variable : session_->environment(home))
            script << "export " << variable.substr(0, variable.find('=') + 1)
                   << quoted(variable.substr(variable.find('=') + 1)) << "\n";
        script << "export PARLO_STAND_IN_TIMES=" << quoted(timesFile().string()) << " PARLO_TRACE=1\n"
               << "exec " << quoted(parlo_->executable().string()) << " start > " << quoted(logFile().string())
               << " 2>&1\n";
        kwin_ = std::make_unique<test::HeadlessKwin>(std::vector<std::string>{"sh", "-c", script.str()}, PARLO_FAKE_KEY);
        if (kwin_->socket().empty()) return;
        if (!test::pumpUntil([&] { return log().contains("\nReady.\n"); }, 120000)) {
            std::fprintf(stderr, "%s\n%s\n", log().toUtf8().constData(), kwin_->commandLog().c_str());
            return;
        }
        QProcessEnvironment window;
        window.insert("QT_QPA_PLATFORM", "wayland");
        window.insert("WAYLAND_DISPLAY", QString::fromStdString(kwin_->socket().string()));
        window_ = std::make_unique<test::TestWindowProcess>(PARLO_INSERTION_WINDOW, QStringList{}, window);
        ready_ = window_->started() && test::pumpUntil([&] { return window_->request("focus field") == "ok"; }, 15000);
    }

    bool ready() const { return ready_; }
    fs::path timesFile() const { return home_.path() / "engine-times"; }
    fs::path logFile() const { return home_.path() / "parlo.log"; }
    QString log() const { return QString::fromStdString(readAll(logFile())); }
    test::TestWindowProcess& window() { return *window_; }

    // Holds F9 for `milliseconds`; the monotonic nanoseconds at which the release was sent, 0 when
    // the keys could not be sent.
    long long hold(int milliseconds) {
        const fs::path sent = home_.path() / "keys-sent";
        std::ofstream(sent, std::ios::trunc).close();
        ::chmod(sent.c_str(), 0666);
        if (!kwin_->keys({"@" + sent.string(), std::string("+") + f9, "w" + std::to_string(milliseconds),
                          std::string("-") + f9}))
            return 0;
        std::istringstream lines(readAll(sent));
        long long released = 0;
        for (std::string key, at; lines >> key >> at;)
            if (key == std::string("-") + f9) released = std::stoll(at);
        return released;
    }

private:
    test::TempHome home_;
    std::unique_ptr<test::InstalledParlo> parlo_;
    std::unique_ptr<test::HomeForSessionUser> session_;
    std::unique_ptr<test::HeadlessKwin> kwin_;
    std::unique_ptr<test::TestWindowProcess> window_;
    bool ready_ = false;
};

std::unique_ptr<KwinDesktop>& desktopInstance() {
    static std::unique_ptr<KwinDesktop> instance;
    return instance;
}

void releaseToText(benchmark::State& state) {
    auto& instance = desktopInstance();
    if (!instance) instance = std::make_unique<KwinDesktop>();
    KwinDesktop& d = *instance;
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on KWin");
        return;
    }
    if (d.log().contains("no paste keystroke")) {
        state.SkipWithError("KWin gave no paste keys here: the text stays on the clipboard");
        return;
    }
    for (auto _ : state) {
        d.window().request("clear");
        long long released = 0;
        {
            // The virtual microphone delivers its first buffer a second or two late: held past that.
            test::SpeechPlayer speech;
            released = d.hold(3000);
        }
        const auto change = d.window().awaitChange(10000);
        if (!released || change.text != "Hello world") {
            std::fprintf(stderr, "field: %s\n%s\n", d.window().field().toUtf8().constData(), d.log().toUtf8().constData());
            state.SkipWithError("the text did not arrive");
            return;
        }
        bench::reportDictation(state, released, change.changed, change.keyArrived, change.keyStamped, d.log(),
                               d.timesFile());
        test::pumpFor(1200);  // the clipboard restore runs before the next one
    }
    state.counters["load_average_1min"] = bench::loadAverage();
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("Kwin/ReleaseToTextWithoutEngine", parlo::releaseToText)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    parlo::desktopInstance().reset();
    return 0;
}
