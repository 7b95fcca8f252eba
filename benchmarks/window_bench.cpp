// What a level-meter tick and the capture's drawing cost. How evenly the
// capture samples as the program runs is sampling_bench's matter.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "ui/canvas.h"

namespace {

using Clock = std::chrono::steady_clock;

using TimedLine = bench::SineLine;

// A shown analyser window in a scratch directory, on the timed converter.
struct Rig {
    Rig() {
        QDir::setCurrent(dir.path());
        p1::ResetState();
        acquisition::ResetLines();
        acquisition::SetEndpoint(1, line);
        ui::seams::ErrorBox.Replace([](const std::string&) {});
        form = std::make_unique<p1::TForm1>();
        form->Timer1->SetEnabled(false); // ticks are driven by the benchmark
        form->show();
        QApplication::processEvents();
    }
    ~Rig() {
        form.reset();
        acquisition::ResetLines();
    }
    QTemporaryDir dir;
    std::shared_ptr<TimedLine> line = std::make_shared<TimedLine>();
    std::unique_ptr<p1::TForm1> form;
};

// One level-meter tick: ten samples and three rectangles (interval 10 ms).
void BM_LevelMeterTick(benchmark::State& state) {
    Rig rig;
    p1::SampleDelay = static_cast<std::int32_t>(state.range(0));
    rig.form->ScrollBar4->SetPosition(10 - p1::SampleDelay);
    rig.form->Timer1Timer();
    for (auto _ : state) {
        rig.form->Timer1Timer();
        rig.line->stamps.clear();
    }
}
BENCHMARK(BM_LevelMeterTick)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

// The title as the capture draws it: the same text, font and colours again.
void BM_TitleTextOut(benchmark::State& state) {
    QImage img(505, 289, QImage::Format_RGB32);
    ui::Canvas cv(&img);
    cv.Brush.Color = ui::clGreen;
    cv.Font.Color = ui::clNavy;
    cv.Font.Height = 24;
    const QString title = QStringLiteral("Zvukový záznam");
    for (auto _ : state)
        cv.TextOut(10, 10, title);
}
BENCHMARK(BM_TitleTextOut);

// The same text rasterised afresh each time (a new brush colour every call),
// which is what a per-call text renderer would cost.
void BM_TitleTextOutUncached(benchmark::State& state) {
    QImage img(505, 289, QImage::Format_RGB32);
    ui::Canvas cv(&img);
    cv.Font.Color = ui::clNavy;
    cv.Font.Height = 24;
    const QString title = QStringLiteral("Zvukový záznam");
    std::uint32_t n = 0;
    for (auto _ : state) {
        cv.Brush.Color = qRgb(0, 128, 0) ^ (++n & 0xffffff);
        cv.TextOut(10, 10, title);
    }
}
BENCHMARK(BM_TitleTextOutUncached);

// The two strokes of every fourth sample.
void BM_CaptureStrokes(benchmark::State& state) {
    QImage img(505, 289, QImage::Format_RGB32);
    ui::Canvas cv(&img);
    int x = 0;
    for (auto _ : state) {
        cv.Pen.Color = ui::clGreen;
        cv.MoveTo(x, 0);
        cv.LineTo(x, 289);
        cv.Pen.Color = ui::clBlack;
        cv.MoveTo(x - 1, 140);
        cv.LineTo(x, 160);
        x = (x + 1) % 512;
    }
}
BENCHMARK(BM_CaptureStrokes);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithApplication(argc, argv);
}
