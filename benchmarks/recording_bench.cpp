// One recording tick of 1 and of 10 frames on the simulated hive at
// SampleDelay 0, and the same tick with the captures replaced by a copy of a
// captured frame: what the transforms, the drawing, the fit and the curve
// add to the captures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

#include "analyzer/recording.h"
#include "analyzer/seams.h"
#include "analyzer/state.h"
#include "bench_support.h"
#include "numerics/fourier.h"

namespace {

void BM_Recording(benchmark::State& state) {
    bench::HiveWindow w;
    w.form->ScrollBar1->SetPosition(static_cast<int>(state.range(0)));
    w.form->Timer3Timer(); // the first recording paints the backgrounds
    for (auto _ : state) {
        w.form->Timer3Timer();
        benchmark::DoNotOptimize(Fourier::FitCoef);
    }
}
BENCHMARK(BM_Recording)->ArgName("frames")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_RecordingWithoutCapture(benchmark::State& state) {
    bench::HiveWindow w;
    w.form->ScrollBar1->SetPosition(static_cast<int>(state.range(0)));
    // A real hive frame, handed back to every frame in place of the capture.
    w.form->CaptureFrame();
    std::array<cplx::TComplex, 2048> frame{};
    std::copy(std::begin(Fourier::FrameBuf), std::end(Fourier::FrameBuf), frame.begin());
    p1::seams::RecordingCapture.Replace(
        [&frame] { std::copy(frame.begin(), frame.end(), std::begin(Fourier::FrameBuf)); });
    w.form->Timer3Timer();
    for (auto _ : state) {
        w.form->Timer3Timer();
        benchmark::DoNotOptimize(Fourier::FitCoef);
    }
}
BENCHMARK(BM_RecordingWithoutCapture)
    ->ArgName("frames")
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

// The two fixed parts of every recording, once the frames are summed: the
// normal equations with their solve, and the 125 points of the curve.
void BM_FitOfOneRecording(benchmark::State& state) {
    bench::HiveWindow w;
    w.form->Timer3Timer(); // leaves a hive spectrum's fit points behind
    for (auto _ : state) {
        Fourier::FitSetup(Fourier::NormalMatrix, Fourier::NormalRhs);
        Fourier::GaussSolve(8, Fourier::NormalMatrix, Fourier::NormalRhs, Fourier::FitCoef);
        benchmark::DoNotOptimize(Fourier::FitCoef);
    }
}
BENCHMARK(BM_FitOfOneRecording)->Unit(benchmark::kMicrosecond);

void BM_FittedCurve(benchmark::State& state) {
    bench::HiveWindow w;
    w.form->Timer3Timer();
    for (auto _ : state) {
        p1::DrawFittedCurve(*w.form->SpectrumCanvas);
        benchmark::DoNotOptimize(Fourier::FitValue);
    }
}
BENCHMARK(BM_FittedCurve)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithApplication(argc, argv);
}
