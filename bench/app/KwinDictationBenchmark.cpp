// The wait after letting go on a headless KWin with the desktop portals, as a Plasma user runs
// Parlo: started inside the session, its hotkey (F9) bound through the GlobalShortcuts portal and
// held through KWin's fake input, the text pasted into a Qt field on Wayland through data-control
// and the RemoteDesktop portal's keys. Release → text in the field minus the engine's run, with
// every traced phase on the benchmark's clock (see WaylandDictationBenchmark.cpp). Run as root
// inside scripts/test-env.sh (the session runs as a test user).
#include "SessionParlo.h"
#include "support/HeadlessKwin.h"
#include "support/TestWindowProcess.h"


#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace parlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* f9 = "67";  // evdev KEY_F9

class KwinDesktop {
public:
    KwinDesktop() {
        if (!test::HeadlessKwin::unavailableReason().empty() || !test::HeadlessKwin::missingProgram().empty()) return;
        parlo_ = std::make_unique<bench::SessionParlo>("f9", test::HeadlessKwin::user);
        if (!parlo_->ready()) return;
        std::ostringstream script;
        for (const std::string& variable : parlo_->environment())
            script << "export " << variable.substr(0, variable.find('=') + 1)
                   << test::shellQuoted(variable.substr(variable.find('=') + 1)) << "\n";
        script << "exec " << test::shellQuoted(parlo_->executable().string()) << " start > "
               << test::shellQuoted(parlo_->logFile().string()) << " 2>&1\n";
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
    fs::path timesFile() const { return parlo_->timesFile(); }
    QString log() const { return parlo_->log(); }
    test::TestWindowProcess& window() { return *window_; }
    const bench::SessionParlo& parlo() const { return *parlo_; }

    // Holds F9 for `milliseconds`; the monotonic nanoseconds at which the release was sent, 0 when
    // the keys could not be sent.
    long long hold(int milliseconds) {
        const fs::path sent = parlo_->home() / "keys-sent";
        std::ofstream(sent, std::ios::trunc).close();
        ::chmod(sent.c_str(), 0666);
        if (!kwin_->keys({"@" + sent.string(), std::string("+") + f9, "w" + std::to_string(milliseconds),
                          std::string("-") + f9}))
            return 0;
        std::istringstream lines(bench::readAll(sent));
        long long released = 0;
        for (std::string key, at; lines >> key >> at;)
            if (key == std::string("-") + f9) released = std::stoll(at);
        return released;
    }

private:
    std::unique_ptr<bench::SessionParlo> parlo_;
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
    bench::measureDictations(state, d.window(), d.parlo(), [&] { return d.hold(3000); });
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    return parlo::bench::runDictationBenchmark(argc, argv, "Kwin/ReleaseToTextWithoutEngine", parlo::releaseToText,
                                               [] { parlo::desktopInstance().reset(); });
}
