// The sampler as the program runs it: through the simulated converter on the
// program's own paced clock. What that clock costs per sample, the busy pass
// and its speed wherever the code lands, the pace measurement, and the rate
// the clock gives at the ends of "Šířka spektra".
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/busy_pass.h"
#include "acquisition/converter.h"
#include "acquisition/endpoints.h"
#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"

namespace {

// What --com1 hive (the default) names: the synthetic hive, seed 1.
acquisition::PortChoice hiveChoice() {
    acquisition::PortChoice c;
    c.kind = acquisition::PortChoice::Kind::Hive;
    return c;
}

// COM1 as the program hangs it (the simulated hive on the program's clock),
// opened and powered as the window does at start-up.
std::shared_ptr<acquisition::SimulatedConverter> hangProgramsHive() {
    acquisition::ResetLines();
    auto endpoint = acquisition::MakeEndpoint(hiveChoice());
    acquisition::SetEndpoint(1, endpoint);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    return std::static_pointer_cast<acquisition::SimulatedConverter>(endpoint);
}

void BM_ReadSample(benchmark::State& state) {
    const auto delay = static_cast<std::int32_t>(state.range(0));
    hangProgramsHive();
    acquisition::ReadSample(delay); // the first request takes the measured pace
    for (auto _ : state)
        benchmark::DoNotOptimize(acquisition::ReadSample(delay));
    state.SetItemsProcessed(state.iterations());
    acquisition::ResetLines();
}
BENCHMARK(BM_ReadSample)->ArgName("SampleDelay")->Arg(-1)->Arg(3);

// What the converter's clock adds to a sample: the program's paced clock, and
// for comparison the readings the clock of the previous version made twice
// per sample (the thread's processor time) and the monotonic clock.
void BM_ClockPerSample(benchmark::State& state) {
    const acquisition::Pacing p = acquisition::MeasuredPacing();
    acquisition::PacedClock clock(p.factor, p.pace);
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.NextRequest());
    state.SetLabel("the program's paced clock");
}
BENCHMARK(BM_ClockPerSample);

void BM_ThreadCpuTimeReading(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(acquisition::ThreadCpuSeconds());
}
BENCHMARK(BM_ThreadCpuTimeReading);

void BM_MonotonicClockReading(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(acquisition::SteadySeconds());
}
BENCHMARK(BM_MonotonicClockReading);

void BM_BusyPass(benchmark::State& state) {
    for (auto _ : state)
        acquisition::BusyPass();
}
BENCHMARK(BM_BusyPass)->Unit(benchmark::kMicrosecond);

// ---- the busy pass wherever the code lands ---------------------------------

#ifdef HIVE_BUSY_PASS_IN_ASSEMBLY
// Copies of the count-down in functions that start a 64-byte line, behind
// `Skip` bytes of no-ops: the sampler's loop (aligned) and the same
// instructions without the alignment, as the compiled loop was. Each returns
// where its loop starts within its 64-byte line.
template <int Skip, bool Aligned> __attribute__((noinline, aligned(64))) unsigned CountDownAt() {
    std::int32_t n = acquisition::detail::kBusySteps;
    const void* loop = nullptr;
    if constexpr (Aligned)
        asm volatile(HIVE_BUSY_COUNT_DOWN(".skip %c[skip], 0x90\n\tleaq 1f(%%rip), %[loop]\n\t",
                                          HIVE_BUSY_LOOP_ALIGN)
                     : [n] "+m"(n), [loop] "=&r"(loop)
                     : [skip] "i"(Skip + 1)
                     : "eax", "cc");
    else
        asm volatile(HIVE_BUSY_COUNT_DOWN(".skip %c[skip], 0x90\n\tleaq 1f(%%rip), %[loop]\n\t", "")
                     : [n] "+m"(n), [loop] "=&r"(loop)
                     : [skip] "i"(Skip + 1)
                     : "eax", "cc");
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(loop) % 64);
}

using CountDown = unsigned (*)();

// The copies timed in turn, 20 passes each, many rounds: the median pass of
// each, so that a slow moment of the machine counts against none of them.
template <bool Aligned> void BM_BusyPassAtFourOffsets(benchmark::State& state) {
    const CountDown copies[4] = {CountDownAt<0, Aligned>, CountDownAt<16, Aligned>,
                                 CountDownAt<32, Aligned>, CountDownAt<48, Aligned>};
    std::vector<double> each[4];
    unsigned at[4] = {};
    for (auto _ : state) {
        for (int c = 0; c < 4; ++c) {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < 20; ++k)
                at[c] = copies[c]();
            each[c].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count() /
                20);
        }
    }
    double slowest = 0, fastest = 1e300;
    for (int c = 0; c < 4; ++c) {
        std::vector<double>& v = each[c];
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        const double median = v[v.size() / 2];
        state.counters["us_copy" + std::to_string(c) + "_loop_at_" + std::to_string(at[c])] =
            median;
        slowest = std::max(slowest, median);
        fastest = std::min(fastest, median);
    }
    state.counters["slowest_over_fastest"] = slowest / fastest;
    state.SetLabel(Aligned ? "the sampler's loop" : "the same loop unaligned");
}
BENCHMARK_TEMPLATE(BM_BusyPassAtFourOffsets, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_BusyPassAtFourOffsets, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// ---- the pace measurement ---------------------------------------------------

// What the measurement thread does once per run, timed on this thread: as
// the program does it now (warm-up 10 ms, runs of 50 passes) and as it did
// before (20 ms, runs of 200), in turn; and the rates at SampleDelay 0 and 10
// each gives, medians over the rounds, beside those of the program's own
// background measurement.
void BM_PaceMeasurement(benchmark::State& state) {
    const bool before = state.range(0) == 1;
    std::vector<double> sd0, sd10;
    for (auto _ : state) {
        const long double work = acquisition::MeasureSampleWork();
        const acquisition::Pacing p =
            before ? acquisition::PacingFor(acquisition::MeasureBusyPassSeconds(0.02L, 200), work)
                   : acquisition::PacingFor(acquisition::MeasureBusyPassSeconds(), work);
        const acquisition::PacedClock clock(p.factor, p.pace);
        sd0.push_back(static_cast<double>(1.0L / clock.Interval(1)));
        sd10.push_back(static_cast<double>(1.0L / clock.Interval(11)));
    }
    std::sort(sd0.begin(), sd0.end());
    std::sort(sd10.begin(), sd10.end());
    state.counters["rate_SD0_Hz"] = sd0[sd0.size() / 2];
    state.counters["rate_SD10_Hz"] = sd10[sd10.size() / 2];
    const acquisition::Pacing program = acquisition::MeasuredPacing();
    const acquisition::PacedClock clock(program.factor, program.pace);
    state.counters["program_rate_SD0_Hz"] = static_cast<double>(1.0L / clock.Interval(1));
    state.counters["program_rate_SD10_Hz"] = static_cast<double>(1.0L / clock.Interval(11));
    state.SetLabel(before ? "20 ms warm-up, runs of 200 passes" : "10 ms warm-up, runs of 50");
}
BENCHMARK(BM_PaceMeasurement)
    ->ArgName("before")
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// Frames of 2048 samples through the program's hive, nothing drawn in between.
void BM_EffectiveRate(benchmark::State& state) {
    const auto delay = static_cast<std::int32_t>(state.range(0));
    const auto converter = hangProgramsHive();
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
    state.counters["factor"] = static_cast<double>(acquisition::MeasuredPacing().factor);
    state.counters["mains_bin"] = static_cast<double>(50.0L * 2048.0L * span / intervals);
    acquisition::ResetLines();
}
// The default first; the ends of "Šířka spektra" show how it widens and narrows the band.
BENCHMARK(BM_EffectiveRate)
    ->ArgName("SampleDelay")
    ->Arg(acquisition::kDefaultSampleDelay)
    ->Arg(0)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithApplication(argc, argv);
}
