#pragma once

#include "AppBenchSupport.h"
#include "support/HomeForSessionUser.h"
#include "support/InstalledParlo.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace parlo::bench {

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A connection named `name` to a session's bus, which takes only the session's own user: made as that
// user, then this process is root again. Disconnected when the connection is not usable.
inline bool connectAsUser(const QString& address, const char* user, const QString& name) {
    const passwd* account = ::getpwnam(user);
    if (!account || ::setegid(account->pw_gid) != 0 || ::seteuid(account->pw_uid) != 0) return false;
    const bool connected = QDBusConnection::connectToBus(address, name).isConnected();
    return ::seteuid(0) == 0 && ::setegid(0) == 0 && connected;
}

// The call `parlo ptt press` or `release` makes, sent on the bus connection `name`.
inline void pushToTalk(const QString& name, bool down) {
    auto call = QDBusMessage::createMethodCall("org.parlo.desktop", "/org/parlo/desktop", "org.parlo.desktop.PushToTalk",
                                               down ? "Press" : "Release");
    QDBusConnection(name).call(call, QDBus::Block, 5000);
}

// Parlo installed for a desktop session's user, as the Wayland benchmarks run it: a test home with
// the stand-in engine and the test models, the welcome done, `hotkey` set, the home handed to
// `user`. Inside the session it runs with its trace on and writes to parlo.log.
class SessionParlo {
public:
    SessionParlo(const QString& hotkey, const std::string& user) {
        const std::filesystem::path home = home_.path();
        test::InstalledParlo::markWelcomeCompleted(home);
        test::InstalledParlo::placeTestModels(home);
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", parloUnderTest(PARLO_EXECUTABLE),
                                                        PARLO_STAND_IN_ENGINE);
        parlo_->command({"set-hotkey", hotkey});
        parlo_->command({"set-model", "tiny.en"});
        session_ = std::make_unique<test::HomeForSessionUser>(home, user);
    }

    bool ready() const { return session_->ready(); }
    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path executable() const { return parlo_->executable(); }
    std::filesystem::path timesFile() const { return home_.path() / "engine-times"; }
    std::filesystem::path logFile() const { return home_.path() / "parlo.log"; }
    QString log() const { return QString::fromStdString(readAll(logFile())); }
    // NAME=value: what Parlo needs inside the session.
    std::vector<std::string> environment() const {
        std::vector<std::string> variables = session_->environment(home_.path());
        variables.push_back("PARLO_STAND_IN_TIMES=" + timesFile().string());
        variables.push_back("PARLO_TRACE=1");
        return variables;
    }

private:
    test::TempHome home_;
    std::unique_ptr<test::InstalledParlo> parlo_;
    std::unique_ptr<test::HomeForSessionUser> session_;
};

// The dictations of a Wayland latency benchmark: each clears `window`, holds the hotkey through
// `hold` while speech plays (it returns when the release was sent, in monotonic nanoseconds; 0 when
// it could not be), waits for the window's own stamp of the text and reports it.
inline void measureDictations(benchmark::State& state, test::TestWindowProcess& window, const SessionParlo& parlo,
                              const std::function<long long()>& hold) {
    for (auto _ : state) {
        window.request("clear");
        long long released = 0;
        {
            // The virtual microphone delivers its first buffer a second or two late: held past that.
            test::SpeechPlayer speech;
            released = hold();
        }
        const auto change = window.awaitChange(10000);
        if (!released || change.text != "Hello world") {
            std::fprintf(stderr, "field: %s\n%s\n", window.field().toUtf8().constData(), parlo.log().toUtf8().constData());
            state.SkipWithError("the text did not arrive");
            return;
        }
        reportDictation(state, released, change.changed, change.keyArrived, change.keyStamped, parlo.log(),
                        parlo.timesFile());
        test::pumpFor(1200);  // the clipboard restore runs before the next one
    }
    state.counters["load_average_1min"] = loadAverage();
}

// The main() of a benchmark of one desktop: `measure` as nine dictations; `end` stops the desktop
// while Qt is still up.
inline int runDictationBenchmark(int argc, char** argv, const char* name, void (*measure)(benchmark::State&),
                                 const std::function<void()>& end) {
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark(name, measure)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    end();
    return 0;
}

}  // namespace parlo::bench
