// The wait after letting go on a headless GNOME session (mutter with XWayland, the desktop portal
// and its GNOME backend), as a user runs Parlo there: started inside the session, the desktop's
// consent to press keys answered through the accessibility tree, the key as the call `parlo ptt`
// makes on the session's bus, the text pasted into a Qt field on Wayland through the X clipboard
// (which mutter hands to its Wayland clients) and the RemoteDesktop portal's keys. Release → text
// in the field minus the engine's run, with every traced phase on the benchmark's clock (see
// WaylandDictationBenchmark.cpp). Run as root inside scripts/test-env.sh.
#include "SessionParlo.h"
#include "support/HeadlessMutter.h"
#include "support/TestWindowProcess.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <memory>

namespace parlo {
namespace {

class MutterDesktop {
    static constexpr const char* busName = "parlo-gnome-session";

public:
    MutterDesktop() {
        if (!test::HeadlessSway::testUserUnavailableReason(test::HeadlessMutter::user).empty() ||
            !test::HeadlessMutter::missingProgram().empty())
            return;
        parlo_ = std::make_unique<bench::SessionParlo>("f5", test::HeadlessMutter::user);
        if (!parlo_->ready()) return;
        mutter_ = std::make_unique<test::HeadlessMutter>(PARLO_MUTTER_SESSION);
        if (!mutter_->started()) return;
        QStringList environment;
        for (const std::string& variable : parlo_->environment()) environment << QString::fromStdString(variable);
        start_.start("runuser", mutter_->inSession({"bash", "-c",
                                                    QString::fromStdString("exec " + parlo_->executable().string() +
                                                                           " start > " + parlo_->logFile().string() +
                                                                           " 2>&1")},
                                                   environment));
        QString answered;
        if (mutter_->run({"/usr/bin/python3", PARLO_ANSWER_CONSENT, "120"}, {}, 150000, &answered) != 0 ||
            !test::pumpUntil([&] { return log().contains("\nReady.\n"); }, 60000)) {
            std::fprintf(stderr, "%s\n%s\n", answered.toUtf8().constData(), log().toUtf8().constData());
            return;
        }
        busConnected_ = bench::connectAsUser(QString::fromStdString(mutter_->bus()), test::HeadlessMutter::user, busName);
        // The window runs in the session as the user's own: its field is what the desktop's
        // accessibility tree shows Parlo.
        window_ = std::make_unique<test::TestWindowProcess>(
            "runuser", mutter_->inSession({PARLO_INSERTION_WINDOW},
                                          {"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}));
        ready_ = busConnected_ && window_->started() &&
                 test::pumpUntil([&] { return window_->request("focus field") == "ok"; }, 15000);
    }
    ~MutterDesktop() {
        window_.reset();
        if (busConnected_) QDBusConnection::disconnectFromBus(busName);
        mutter_.reset();
        if (start_.state() != QProcess::NotRunning) start_.waitForFinished(5000);
    }

    bool ready() const { return ready_; }
    std::filesystem::path timesFile() const { return parlo_->timesFile(); }
    QString log() const { return parlo_->log(); }
    test::TestWindowProcess& window() { return *window_; }
    const bench::SessionParlo& parlo() const { return *parlo_; }
    // The monotonic nanoseconds at which the key's call was sent.
    long long key(bool down) {
        const long long sent = bench::monotonicNanos();
        bench::pushToTalk(busName, down);
        return sent;
    }

private:
    std::unique_ptr<bench::SessionParlo> parlo_;
    std::unique_ptr<test::HeadlessMutter> mutter_;
    QProcess start_;
    std::unique_ptr<test::TestWindowProcess> window_;
    bool busConnected_ = false;
    bool ready_ = false;
};

std::unique_ptr<MutterDesktop>& desktopInstance() {
    static std::unique_ptr<MutterDesktop> instance;
    return instance;
}

void releaseToText(benchmark::State& state) {
    auto& instance = desktopInstance();
    if (!instance) instance = std::make_unique<MutterDesktop>();
    MutterDesktop& d = *instance;
    if (!d.ready()) {
        state.SkipWithError("Parlo did not start on mutter");
        return;
    }
    bench::measureDictations(state, d.window(), d.parlo(), [&] {
        d.key(true);
        test::pumpFor(3000);
        return d.key(false);
    });
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    return parlo::bench::runDictationBenchmark(argc, argv, "Mutter/ReleaseToTextWithoutEngine", parlo::releaseToText,
                                               [] { parlo::desktopInstance().reset(); });
}
