// The sampler through the simulated converter, one busy pass, and the sample
// rate the paced converter clock gives at the default "Šířka spektra".
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <memory>
#include <string>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "ui/components.h"

namespace {

// The simulated hive on COM1, opened and powered as the window does at start-up.
void hangHive(std::unique_ptr<acquisition::ConverterClock> clock) {
    PORTINC::ResetLines();
    PORTINC::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                std::make_unique<acquisition::SyntheticHive>(1), std::move(clock)));
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
}

void BM_ReadSample(benchmark::State& state) {
    const auto delay = static_cast<std::int32_t>(state.range(0));
    hangHive(std::make_unique<acquisition::FixedIntervalClock>(1.0L / 2800.0L));
    for (auto _ : state)
        benchmark::DoNotOptimize(acquisition::ReadSample(delay));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadSample)->ArgName("SampleDelay")->Arg(-1)->Arg(3);

void BM_BusyPass(benchmark::State& state) {
    for (auto _ : state)
        acquisition::BusyPass();
}
BENCHMARK(BM_BusyPass);

// Frames of 2048 samples through the paced clock the program makes at
// start-up, nothing drawn in between.
void BM_EffectiveRate(benchmark::State& state) {
    const auto delay = static_cast<std::int32_t>(state.range(0));
    const long double factor = acquisition::MeasuredPacingFactor();
    hangHive(acquisition::MakePacedClock());
    const auto converter =
        std::static_pointer_cast<acquisition::SimulatedConverter>(PORTINC::Endpoint(1));
    long double span = 0.0L, slowest = 0.0L, fastest = 0.0L;
    long intervals = 0;
    for (auto _ : state) {
        acquisition::ReadSample(delay);
        const long double first = converter->LastInstant();
        for (int i = 1; i < 2048; ++i)
            acquisition::ReadSample(delay);
        const long double frame = converter->LastInstant() - first;
        const long double rate = 2047.0L / frame;
        if (intervals == 0 || rate < slowest) slowest = rate;
        if (intervals == 0 || rate > fastest) fastest = rate;
        span += frame;
        intervals += 2047;
    }
    state.counters["rate_Hz"] = static_cast<double>(intervals / span);
    state.counters["frame_rate_min_Hz"] = static_cast<double>(slowest);
    state.counters["frame_rate_max_Hz"] = static_cast<double>(fastest);
    state.counters["factor"] = static_cast<double>(factor);
    state.counters["mains_bin"] = static_cast<double>(50.0L * 2048.0L * span / intervals);
}
// The default first; the ends of "Šířka spektra" show how it widens and narrows the band.
BENCHMARK(BM_EffectiveRate)
    ->ArgName("SampleDelay")
    ->Arg(acquisition::kDefaultSampleDelay)
    ->Arg(0)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

// The paced clock, noting every instant it gives.
class StampingClock : public acquisition::ConverterClock {
  public:
    explicit StampingClock(std::vector<long double>* stamps)
        : inner_(acquisition::MakePacedClock()), stamps_(stamps) {}
    long double NextRequest() override {
        stamps_->push_back(inner_->NextRequest());
        return stamps_->back();
    }
    void SampleDone(std::int32_t passes) override { inner_->SampleDone(passes); }

  private:
    std::unique_ptr<acquisition::ConverterClock> inner_;
    std::vector<long double>* stamps_;
};

// The same through the window's frame capture, drawing included: the rate the
// analyser really samples the simulated hive at with the default settings.
void BM_EffectiveRateInTheWindow(benchmark::State& state) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    p1::ResetState();
    PORTINC::ResetLines();
    std::vector<long double> stamps;
    PORTINC::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                std::make_unique<acquisition::SyntheticHive>(1),
                                std::make_unique<StampingClock>(&stamps)));
    ui::seams::ErrorBox.Replace([](const std::string&) {});
    auto form = std::make_unique<p1::TForm1>(); // opens COM1 and raises TXD
    form->Timer1->SetEnabled(false);
    form->show();
    QApplication::processEvents();
    form->Timer1Timer(); // paints the backgrounds

    p1::SampleDelay = acquisition::kDefaultSampleDelay;
    long double span = 0.0L, slowest = 0.0L, fastest = 0.0L;
    long frames = 0;
    for (auto _ : state) {
        stamps.clear();
        form->CaptureFrame();
        state.PauseTiming();
        const long double rate = (stamps.size() - 1) / (stamps.back() - stamps.front());
        if (frames == 0 || rate < slowest) slowest = rate;
        if (frames == 0 || rate > fastest) fastest = rate;
        span += stamps.back() - stamps.front();
        ++frames;
        QApplication::processEvents(); // what the event loop does between ticks
        state.ResumeTiming();
    }
    state.counters["rate_Hz"] = static_cast<double>(2047.0L * frames / span);
    state.counters["frame_rate_min_Hz"] = static_cast<double>(slowest);
    state.counters["frame_rate_max_Hz"] = static_cast<double>(fastest);
    state.counters["mains_bin"] = static_cast<double>(50.0L * 2048.0L * span / (2047.0L * frames));
    form.reset();
    PORTINC::ResetLines();
}
BENCHMARK(BM_EffectiveRateInTheWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithApplication(argc, argv);
}
