// The colony events' cost: detection over a colony-year of entries (35 040,
// one every 15 minutes: features, baseline and every slow kind), and the
// piping search on continuous sound as a fraction of real time, at a sound
// card's 48 kHz and at the converter's default rate. Run with
// --benchmark_repetitions=N for min/median/max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <vector>

#include "events/slow_detector.h"
#include "events/stream_detector.h"
#include "synth/colony_synth.h"

namespace {

const synth::EntryHistory& ColonyYear() {
    static const synth::EntryHistory year = [] {
        synth::EntryPlan plan;
        plan.seed = 11;
        plan.days = 365.0;
        plan.periodMinutes = 15.0;
        return synth::GenerateEntries(plan);
    }();
    return year;
}

void BM_DetectionOverAColonyYear(benchmark::State& state) {
    const auto& year = ColonyYear();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto events = events::DetectAll(year.entries);
        found = events.size();
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["entries"] = static_cast<double>(year.entries.size());
    state.counters["events"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectionOverAColonyYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// The features alone, for the share they take of the above.
void BM_FeaturesOverAColonyYear(benchmark::State& state) {
    const auto& year = ColonyYear();
    const auto bands = features::DefaultBands();
    for (auto _ : state)
        for (const auto& e : year.entries)
            benchmark::DoNotOptimize(events::ObservationOf(e, bands).features.totalDb);
}
BENCHMARK(BM_FeaturesOverAColonyYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// A minute of sound with piping, in blocks of 20 ms as a sound card delivers
// them; "realtime" is the search's time over the sound's duration.
void BM_PipingSearch(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0)) == 2767.0
                            ? 2767.5675675675675
                            : static_cast<double>(state.range(0));
    synth::StreamPlan plan;
    plan.seed = 5;
    plan.sampleRate = rate;
    plan.seconds = 60.0;
    plan.toots = 3;
    plan.quacks = 3;
    const auto stream = synth::GenerateStream(plan);
    const std::span<const float> all(stream.samples);
    const auto block = static_cast<std::size_t>(rate * 0.02);
    for (auto _ : state) {
        events::StreamDetector d(1, rate, 0);
        for (std::size_t at = 0; at < all.size(); at += block)
            benchmark::DoNotOptimize(d.Push(all.subspan(at, std::min(block, all.size() - at))));
        benchmark::DoNotOptimize(d.Finish());
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / plan.seconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PipingSearch)->ArgName("rate")->Arg(48000)->Arg(2767)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
