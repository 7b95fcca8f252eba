// One live-spectrum tick without its capture (transform, spectrum pass with
// its drawing, labels, Edit1) on a hidden window, by smoothing width. Against
// a capture as the program runs it: sampling_bench's BM_TickAgainstCapture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

#include "analyzer/live_spectrum.h"
#include "analyzer/seams.h"
#include "analyzer/state.h"
#include "bench_support.h"
#include "numerics/fourier.h"

namespace {

void BM_LiveTickWithoutCapture(benchmark::State& state) {
    bench::HiveWindow w;
    w.form->ScrollBar5->SetPosition(static_cast<int>(state.range(0)));
    // A real hive frame, handed back to every tick in place of the capture.
    w.form->CaptureFrame();
    std::array<cplx::TComplex, 2048> frame{};
    std::copy(std::begin(Fourier::FrameBuf), std::end(Fourier::FrameBuf), frame.begin());
    p1::seams::LiveCapture.Replace(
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

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithApplication(argc, argv);
}
