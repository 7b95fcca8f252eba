// Sampling as the program runs: the analyser window shown (on the display
// named by DISPLAY when there is one, else Qt's offscreen platform; the
// context line "qt_platform" says which), COM1 the program's own simulated
// hive on the program's paced clock, the sweep's pushes to the screen and the
// event loop's repaint between ticks included.
//
// BM_CaptureUniformity, per SampleDelay, over 20 frames:
//   title_ratio  = mean interval after samples 0..599 (title redrawn) / after 600..2046
//   stroke_ratio = mean interval after samples i % 4 == 0 (two strokes) / the others
// on the converter's time line (what the spectrum sees) and, *_real, in real
// time; *_real_nopush leaves out the intervals that hold one of the 46 pushes'
// two steps or whose busy passes gave up more than half a pass to make up for one.
// BM_SerialLineFrames: live ticks on a line driver whose every line call is an
// ioctl on a pseudo-terminal, as a serial port's are; per frame the longest
// interval over the median, and whether the long ones fall on the same samples
// in all 20 frames; stage_ and show_interval_over_median are the intervals
// holding a push's two steps (the copy into the window's store, the hand-over
// to the screen) over the frame's median: their time comes out of the passes.
// BM_TickAgainstCapture: one live tick at SampleDelay 0, split into its
// capture and the rest (transform, spectrum, labels, the repaint that follows).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "acquisition/converter.h"
#include "acquisition/endpoints.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "analyzer/capture.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "support/all_seams.h"
#include "ui/components.h"
#include "ui/seams.h"

namespace {

// What --com1 hive (the default) names: the synthetic hive, seed 1.
acquisition::PortChoice hiveChoice() {
    acquisition::PortChoice c;
    c.kind = acquisition::PortChoice::Kind::Hive;
    return c;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The program's COM1 (MakeEndpoint of "hive": the simulated hive on the paced
// clock), noting the real time and the converter's instant of every request.
class StampedHive : public acquisition::LineEndpoint {
  public:
    StampedHive()
        : inner_(std::static_pointer_cast<acquisition::SimulatedConverter>(
              acquisition::MakeEndpoint(hiveChoice()))) {}
    void Open(const acquisition::ModeSettings& m) override { inner_->Open(m); }
    void Close() override { inner_->Close(); }
    void SetTxd(std::int32_t level) override { inner_->SetTxd(level); }
    void SetRts(std::int32_t level) override {
        const std::uint64_t before = inner_->Requests();
        inner_->SetRts(level);
        if (inner_->Requests() != before) {
            real.push_back(Clock::now());
            instants.push_back(inner_->LastInstant());
            steps.push_back(acquisition::BusyStepsRun());
        }
    }
    void SetDtr(std::int32_t level) override { inner_->SetDtr(level); }
    std::int32_t Dsr() override { return inner_->Dsr(); }

    std::vector<Clock::time_point> real;
    std::vector<long double> instants;
    std::vector<std::uint64_t> steps; // busy-pass steps run by each request

  private:
    std::shared_ptr<acquisition::SimulatedConverter> inner_;
};

// Every line call an ioctl on a pseudo-terminal (which answers the modem
// lines with an error, at the cost of the system call); DSR serves a slow
// sine MSB first. Notes when each request begins.
class PtyLine : public bench::SineLine {
  public:
    PtyLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~PtyLine() override {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Valid() const { return slave_ >= 0; }
    void SetRts(std::int32_t level) override {
        line(TIOCM_RTS, level);
        SineLine::SetRts(level);
    }
    void SetDtr(std::int32_t level) override {
        line(TIOCM_DTR, level);
        SineLine::SetDtr(level);
    }
    std::int32_t Dsr() override {
        int bits = 0;
        benchmark::DoNotOptimize(::ioctl(slave_, TIOCMGET, &bits));
        return SineLine::Dsr();
    }
    void line(int which, std::int32_t level) {
        int bits = which;
        benchmark::DoNotOptimize(::ioctl(slave_, level == 1 ? TIOCMBIS : TIOCMBIC, &bits));
    }

  private:
    int master_ = -1, slave_ = -1;
};

// The event loop between two ticks: the present the drawing posted, then the
// repaint it schedules.
void idle() {
    for (int k = 0; k < 3; ++k)
        QApplication::processEvents();
}

// A shown analyser window in a scratch directory, with `line` on COM1.
struct Rig {
    explicit Rig(std::shared_ptr<acquisition::LineEndpoint> line) {
        QDir::setCurrent(dir.path());
        p1::ResetState();
        acquisition::ResetLines();
        acquisition::SetEndpoint(1, std::move(line));
        ui::seams::ErrorBox.Replace([](const std::string&) {});
        form = std::make_unique<p1::TForm1>(); // opens COM1 and raises TXD
        form->Timer1->SetEnabled(false);       // ticks are driven by the benchmark
        form->show();
        idle();
        form->Timer1Timer(); // paints the backgrounds and takes the measured pace
        idle();
    }
    ~Rig() {
        testing_support::ResetAllSeams();
        form.reset();
        acquisition::ResetLines();
    }
    void setSampleDelay(std::int32_t d) {
        form->ScrollBar4->SetPosition(10 - d);
        p1::SampleDelay = d;
    }
    QTemporaryDir dir;
    std::unique_ptr<p1::TForm1> form;
};

// Samples after which a push is copied into the window's store or shown.
bool IsPushSample(std::size_t i) {
    return (i > 0 && i % p1::kPushEvery == 0) ||
           (i > p1::kPushShownAfter && i % p1::kPushEvery == p1::kPushShownAfter);
}

struct Means {
    double sum[2] = {0, 0};
    long n[2] = {0, 0};
    std::vector<double> all[2];
    void add(bool first, double d) {
        sum[first ? 0 : 1] += d;
        n[first ? 0 : 1] += 1;
        all[first ? 0 : 1].push_back(d);
    }
    double ratio() const { return (sum[0] / n[0]) / (sum[1] / n[1]); }
    double medianRatio() const { return Median(all[0]) / Median(all[1]); }
};

void BM_CaptureUniformity(benchmark::State& state) {
    auto hive = std::make_shared<StampedHive>();
    Rig rig(hive);
    rig.setSampleDelay(static_cast<std::int32_t>(state.range(0)));
    Means title, stroke, titleReal, strokeReal, strokeRealNoPush;
    double rate = 0;
    for (auto _ : state) {
        hive->real.clear();
        hive->instants.clear();
        hive->steps.clear();
        rig.form->CaptureFrame();
        idle();
        state.PauseTiming();
        const auto& t = hive->real;
        const auto& s = hive->instants;
        const std::uint64_t fullSteps = static_cast<std::uint64_t>(state.range(0) + 1) * 8000u;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            const double real = Seconds(t[i + 1] - t[i]);
            const double line = static_cast<double>(s[i + 1] - s[i]);
            title.add(i < 600, line);
            stroke.add(i % 4 == 0, line);
            titleReal.add(i < 600, real);
            strokeReal.add(i % 4 == 0, real);
            // Passes that gave up more than half a pass made up for a push (the
            // strokes' own time is far less).
            const bool madeUp = hive->steps[i + 1] - hive->steps[i] < fullSteps - 4000u;
            if (!IsPushSample(i) && !madeUp) strokeRealNoPush.add(i % 4 == 0, real);
        }
        rate = static_cast<double>(2047.0L / (s.back() - s.front()));
        state.ResumeTiming();
    }
    state.counters["title_ratio"] = title.ratio();
    state.counters["stroke_ratio"] = stroke.ratio();
    state.counters["title_ratio_real"] = titleReal.ratio();
    state.counters["stroke_ratio_real"] = strokeReal.ratio();
    state.counters["stroke_ratio_real_nopush"] = strokeRealNoPush.ratio();
    state.counters["stroke_ratio_real_median"] = strokeReal.medianRatio();
    state.counters["rate_Hz"] = rate;
    state.counters["mains_bin"] = 50.0 * 2048.0 / rate;
    state.counters["sample_real_us"] =
        (titleReal.sum[0] + titleReal.sum[1]) / (titleReal.n[0] + titleReal.n[1]) * 1e6;
}
BENCHMARK(BM_CaptureUniformity)
    ->ArgName("SampleDelay")
    ->Arg(0)
    ->Arg(3)
    ->Arg(10)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_PtyLineCall(benchmark::State& state) {
    PtyLine line;
    if (!line.Valid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::int32_t level = 0;
    for (auto _ : state) {
        line.SetDtr(level);
        level ^= 1;
    }
}
BENCHMARK(BM_PtyLineCall);

void BM_SerialLineFrames(benchmark::State& state) {
    auto line = std::make_shared<PtyLine>();
    if (!line->Valid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    Rig rig(line);
    rig.setSampleDelay(static_cast<std::int32_t>(state.range(0)));
    // Live ticks, as after "START", each followed by the event loop.
    rig.form->Button3Click();
    rig.form->Timer2->SetEnabled(false); // ticks are driven by the benchmark
    rig.form->Timer2Timer();
    idle();
    std::vector<double> worst, stages, shows;
    std::vector<std::set<std::size_t>> longOnes;
    std::vector<std::vector<double>> pushD(2048);
    double median = 0;
    for (auto _ : state) {
        line->stamps.clear();
        rig.form->Timer2Timer();
        idle();
        state.PauseTiming();
        const auto& t = line->stamps;
        std::vector<double> d;
        for (std::size_t i = 0; i + 1 < t.size(); ++i)
            d.push_back(Seconds(t[i + 1] - t[i]));
        median = Median(d);
        std::vector<double> staged, shown;
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (i % p1::kPushEvery == 0) pushD[i].push_back(d[i]);
            if (i > 0 && i % p1::kPushEvery == 0) staged.push_back(d[i]);
            if (i > p1::kPushShownAfter && i % p1::kPushEvery == p1::kPushShownAfter)
                shown.push_back(d[i]);
        }
        stages.push_back(Median(staged) / median);
        shows.push_back(Median(shown) / median);
        worst.push_back(*std::max_element(d.begin(), d.end()) / median);
        std::set<std::size_t> at;
        for (std::size_t i = 0; i < d.size(); ++i)
            if (d[i] > 1.3 * median) at.insert(i);
        longOnes.push_back(at);
        state.ResumeTiming();
    }
    // Samples long in every frame: the pushes, where they fall.
    std::set<std::size_t> always = longOnes.front();
    for (const auto& s : longOnes) {
        std::set<std::size_t> both;
        for (std::size_t i : always)
            if (s.count(i)) both.insert(i);
        always = both;
    }
    long onPushes = 0;
    for (std::size_t i : always)
        onPushes += IsPushSample(i);
    // HIVE_BENCH_DEBUG=1: the median interval after each push sample, in us.
    if (!qEnvironmentVariableIsEmpty("HIVE_BENCH_DEBUG")) {
        for (std::size_t i = p1::kPushEvery; i < 2047; i += p1::kPushEvery)
            std::fprintf(stderr, "%zu:%.0f ", i, pushD[i].empty() ? 0.0 : Median(pushD[i]) * 1e6);
        std::fprintf(stderr, "\n");
    }
    state.counters["longest_over_median_max"] = *std::max_element(worst.begin(), worst.end());
    state.counters["longest_over_median_median"] = Median(worst);
    state.counters["median_interval_us"] = median * 1e6;
    state.counters["stage_interval_over_median"] = Median(stages);
    state.counters["show_interval_over_median"] = Median(shows);
    state.counters["long_in_every_frame"] = static_cast<double>(always.size());
    state.counters["of_them_on_pushes"] = static_cast<double>(onPushes);
}
BENCHMARK(BM_SerialLineFrames)
    ->ArgName("SampleDelay")
    ->Arg(3)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_TickAgainstCapture(benchmark::State& state) {
    auto hive = std::make_shared<StampedHive>();
    Rig rig(hive);
    rig.setSampleDelay(0);
    rig.form->Button3Click(); // START: the live spectrum, as the user starts it
    rig.form->Timer2->SetEnabled(false);
    Clock::duration capture{};
    p1::seams::LiveCapture.Replace([&] {
        const auto start = Clock::now();
        rig.form->CaptureFrame();
        capture = Clock::now() - start;
    });
    rig.form->Timer2Timer(); // the first tick paints the backgrounds
    idle();
    std::vector<double> captures, rests;
    for (auto _ : state) {
        hive->real.clear();
        hive->instants.clear();
        const auto start = Clock::now();
        rig.form->Timer2Timer();
        idle();
        const double tick = Seconds(Clock::now() - start);
        captures.push_back(Seconds(capture));
        rests.push_back(tick - Seconds(capture));
    }
    state.counters["capture_ms"] = Median(captures) * 1e3;
    state.counters["rest_ms"] = Median(rests) * 1e3;
    state.counters["rest_over_capture"] = Median(rests) / Median(captures);
}
BENCHMARK(BM_TickAgainstCapture)->Iterations(40)->Unit(benchmark::kMillisecond);

// One push of eleven columns of the sweep, as the capture makes it.
void BM_Push(benchmark::State& state) {
    auto hive = std::make_shared<StampedHive>();
    Rig rig(hive);
    int x = 0;
    ui::Canvas* cv = rig.form->WaveCanvas;
    for (auto _ : state) {
        for (int k = 0; k < 11; ++k) {
            cv->Pen.Color = ui::clGreen;
            cv->MoveTo(x + k, 0);
            cv->LineTo(x + k, 289);
        }
        rig.form->PaintBox1->Push(QRect(x, 0, 11, 289));
        x = (x + 11) % 490;
        if (state.range(0) > 0) {
            state.PauseTiming();
            for (int k = 0; k < state.range(0); ++k)
                acquisition::BusyPass();
            state.ResumeTiming();
        }
    }
}
// Back to back, and with the 44 samples of busy passes between two pushes.
BENCHMARK(BM_Push)->ArgName("passes_between")->Arg(0)->Arg(176)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv) {
    return bench::RunWithApplication(argc, argv);
}
