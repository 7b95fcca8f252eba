// One curve segment on the spectrum picture, its far end at growing distances:
// the canvas walks only the part that can reach the picture, the whole walk
// every point of the line.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <limits>

#include "support/line_reference.h"
#include "ui/canvas.h"

namespace {

// A curve segment one column wide, from row 120 to row `end`.
void BM_CanvasLineTo(benchmark::State& state) {
    QImage picture(505, 241, QImage::Format_RGB32);
    picture.fill(ui::clWhite);
    ui::Canvas canvas(&picture);
    canvas.Pen.Color = ui::clBlue;
    const auto end = static_cast<int>(state.range(0));
    for (auto _ : state) {
        canvas.MoveTo(299, 120);
        canvas.LineTo(300, end);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_CanvasLineTo)
    ->Arg(240)
    ->Arg(1000000)
    ->Arg(100000000)
    ->Arg(1000000000)
    ->Arg(std::numeric_limits<std::int32_t>::max())
    ->Arg(std::numeric_limits<std::int32_t>::min());

// The same segment walked point by point from end to end.
void BM_WalkedLine(benchmark::State& state) {
    QImage picture(505, 241, QImage::Format_RGB32);
    picture.fill(ui::clWhite);
    for (auto _ : state) {
        testing_support::Walk(picture, {299, 120, 300, state.range(0), 1}, ui::clBlue);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_WalkedLine)->Arg(240)->Arg(1000000)->Arg(100000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
