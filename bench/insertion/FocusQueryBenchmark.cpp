// What asking for the focused element costs on the main thread while a window with many text
// fields is in front. Needs the private desktop: run inside scripts/test-env.sh.
#include "controller/TextInserter.h"
#include "linux/desktop/AtspiFocusQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace parlo {
namespace {

// The test window in its own process with accessibility on, the last of its fields focused.
class CrowdedWindow {
public:
    explicit CrowdedWindow(int fields) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PARLO_INSERTION_WINDOW, {"--fields", QString::number(fields)});
        ready_ = process_.waitForStarted(5000) && readLine() == "ready" && request("focus last") == "ok";
    }
    ~CrowdedWindow() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    bool ready() const { return ready_; }

private:
    QString request(const QString& command) {
        process_.write((command + "\n").toUtf8());
        return readLine();
    }
    QString readLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000)) return {};
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    bool ready_ = false;
};

void BM_FocusQueryWithManyFields(benchmark::State& state) {
    // Listening first: the window's focus change is what tells the query.
    AtspiFocusQuery query;
    CrowdedWindow window(static_cast<int>(state.range(0)));
    if (!window.ready()) {
        state.SkipWithError("the test window did not start");
        return;
    }
    // The window's accessibility bridge registers shortly after it starts.
    QElapsedTimer waited;
    waited.start();
    FocusReport report;
    // Focus events reach the query through the event loop.
    while ((report = query.focusedElement()).role != "AXTextArea" && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    if (report.role != "AXTextArea" || !report.isEditable) {
        state.SkipWithError("the focused field was never reported");
        return;
    }

    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(query.focusedElement());
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(milliseconds.begin(), milliseconds.begin() + milliseconds.size() / 2, milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["fields"] = static_cast<double>(state.range(0) + 1);
}
BENCHMARK(BM_FocusQueryWithManyFields)->Arg(19)->Arg(199)->Arg(599)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
