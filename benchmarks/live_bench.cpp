// One live-spectrum tick without its capture (transform, spectrum pass with
// its drawing, labels, Edit1) against one frame capture at SampleDelay 0 on
// the simulated hive: the display must not hold the sampling back.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/live_spectrum.h"
#include "analyzer/state.h"
#include "numerics/fourier.h"

namespace {

// The analyser window on the simulated hive, in a directory of its own.
struct Window {
    QTemporaryDir dir;
    std::unique_ptr<p1::TForm1> form;

    Window() {
        QDir::setCurrent(dir.path());
        p1::ResetState();
        PORTINC::ResetLines();
        PORTINC::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                    std::make_unique<acquisition::SyntheticHive>(1),
                                    std::make_unique<acquisition::FixedIntervalClock>(
                                        1.0L / acquisition::kDefaultRateHz)));
        form = std::make_unique<p1::TForm1>();
        form->ScrollBar4->SetPosition(10); // SampleDelay 0
    }
    ~Window() {
        p1::SetLiveCaptureHook({});
        form.reset();
        PORTINC::ResetLines();
    }
};

void BM_LiveTickWithoutCapture(benchmark::State& state) {
    Window w;
    w.form->ScrollBar5->SetPosition(static_cast<int>(state.range(0)));
    // A real hive frame, handed back to every tick in place of the capture.
    w.form->CaptureFrame();
    std::array<cplx::TComplex, 2048> frame{};
    std::copy(std::begin(Fourier::FrameBuf), std::end(Fourier::FrameBuf), frame.begin());
    p1::SetLiveCaptureHook(
        [&frame] { std::copy(frame.begin(), frame.end(), std::begin(Fourier::FrameBuf)); });
    w.form->Timer2Timer(); // the first tick paints the backgrounds
    for (auto _ : state) {
        w.form->Timer2Timer();
        benchmark::DoNotOptimize(p1::SpectrumY);
    }
}
BENCHMARK(BM_LiveTickWithoutCapture)
    ->ArgName("SmoothWidth")
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);

void BM_CaptureFrame(benchmark::State& state) {
    Window w;
    for (auto _ : state) {
        w.form->CaptureFrame();
        benchmark::DoNotOptimize(Fourier::FrameBuf);
    }
}
BENCHMARK(BM_CaptureFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
