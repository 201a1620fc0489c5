// Time to draw the 30 frames of an animation, as entering an animated state does: the painting
// alone, and through the tray view (painting plus the icon the tray takes). Goal: under 5 ms.
#include "menubar/StatusIcons.h"

#include "QtIconPainter.h"
#include "TrayStatusItem.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace parlo {
namespace {

IconDrawing (*const kAnimations[])(int) = {StatusIcons::waveFrame, StatusIcons::dotsFrame, StatusIcons::pulseFrame};

void PaintThirtyFrames(benchmark::State& state) {
    const auto frame = kAnimations[state.range(0)];
    const double ratio = static_cast<double>(state.range(1));
    for (auto _ : state) {
        for (int i = 0; i < StatusIcons::frameCount; ++i)
            benchmark::DoNotOptimize(QtIconPainter::paint(frame(i), Qt::black, ratio));
    }
}
BENCHMARK(PaintThirtyFrames)
    ->ArgNames({"animation", "ratio"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

void TrayDrawsThirtyFrames(benchmark::State& state) {
    const auto frame = kAnimations[state.range(0)];
    TrayStatusItem tray;
    for (auto _ : state) {
        for (int i = 0; i < StatusIcons::frameCount; ++i) benchmark::DoNotOptimize(tray.draw(frame(i)));
    }
}
BENCHMARK(TrayDrawsThirtyFrames)->ArgName("animation")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// What a running download draws on every tick.
void ProgressImage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QtIconPainter::paint(StatusIcons::progress(42, 1), Qt::black, 2));
}
BENCHMARK(ProgressImage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
