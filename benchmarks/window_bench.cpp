// How evenly the frame capture samples while it draws, and what a level-meter
// tick costs. The converter here stamps the instant of every request (the RTS
// pulse), so the interval after each sample shows the drawing done behind it.
//
// Counters of BM_CaptureFrame:
//   title_ratio  = mean interval of samples 0..599 (title redrawn) / of 600..2046
//   stroke_ratio = mean interval of samples with i % 4 == 0 (two strokes) / the others
// Both should stay at or below 1.05. The *_median variants compare medians,
// which a preempted sample or a repaint of the sweep does not move.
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

// Serves a slow sine, MSB first on DSR, and records when each request begins.
class TimedLine : public PORTINC::LineEndpoint {
  public:
    void Open(const PORTINC::ModeSettings&) override {}
    void Close() override {}
    void SetTxd(std::int32_t) override {}
    void SetRts(std::int32_t level) override {
        if (level == 1) stamps.push_back(Clock::now());
        if (rts_ == 1 && level == 0) {
            code_ =
                static_cast<std::uint8_t>(128 + 100 * std::sin(0.05 * static_cast<double>(n_++)));
            bit_ = 7;
        }
        rts_ = level;
    }
    void SetDtr(std::int32_t level) override {
        if (dtr_ == 1 && level == 0) --bit_;
        dtr_ = level;
    }
    std::int32_t Dsr() override { return bit_ >= 0 ? (code_ >> bit_) & 1 : 0; }

    std::vector<Clock::time_point> stamps;

  private:
    std::int32_t rts_ = 0, dtr_ = 0, bit_ = -1;
    std::uint8_t code_ = 0;
    long n_ = 0;
};

// A shown analyser window in a scratch directory, on the timed converter.
struct Rig {
    Rig() {
        QDir::setCurrent(dir.path());
        p1::ResetState();
        PORTINC::ResetLines();
        PORTINC::SetEndpoint(1, line);
        ui::seams::ErrorBox.Replace([](const std::string&) {});
        form = std::make_unique<p1::TForm1>();
        form->Timer1->SetEnabled(false); // ticks are driven by the benchmark
        form->show();
        QApplication::processEvents();
    }
    ~Rig() {
        form.reset();
        PORTINC::ResetLines();
    }
    QTemporaryDir dir;
    std::shared_ptr<TimedLine> line = std::make_shared<TimedLine>();
    std::unique_ptr<p1::TForm1> form;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_CaptureFrame(benchmark::State& state) {
    Rig rig;
    p1::SampleDelay = static_cast<std::int32_t>(state.range(0));
    rig.form->Timer1Timer(); // paints the backgrounds
    std::vector<double> titleD, restD, strokeD, plainD;
    double title = 0, rest = 0, stroke = 0, plain = 0;
    long nTitle = 0, nRest = 0, nStroke = 0, nPlain = 0;
    for (auto _ : state) {
        rig.line->stamps.clear();
        rig.form->CaptureFrame();
        state.PauseTiming();
        const auto& t = rig.line->stamps;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            const double d = Seconds(t[i + 1] - t[i]);
            (i < 600 ? title : rest) += d;
            (i < 600 ? nTitle : nRest) += 1;
            (i % 4 == 0 ? stroke : plain) += d;
            (i % 4 == 0 ? nStroke : nPlain) += 1;
            (i < 600 ? titleD : restD).push_back(d);
            (i % 4 == 0 ? strokeD : plainD).push_back(d);
        }
        QApplication::processEvents(); // what the event loop does between ticks
        state.ResumeTiming();
    }
    const double meanTitle = title / nTitle, meanRest = rest / nRest;
    const double meanStroke = stroke / nStroke, meanPlain = plain / nPlain;
    state.counters["title_ratio"] = meanTitle / meanRest;
    state.counters["stroke_ratio"] = meanStroke / meanPlain;
    state.counters["title_ratio_median"] = Median(titleD) / Median(restD);
    state.counters["stroke_ratio_median"] = Median(strokeD) / Median(plainD);
    state.counters["sample_us"] = (title + rest) / (nTitle + nRest) * 1e6;
}
BENCHMARK(BM_CaptureFrame)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
