#include "acquisition/pacing.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <mutex>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "acquisition/busy_pass.h"
#include "acquisition/converter.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"

namespace acquisition {

PacedClock::PacedClock(long double factor, ClockPace pace, std::function<std::uint64_t()> passes)
    : factor_(factor), pace_(pace), passes_(passes ? std::move(passes) : BusyPassCount) {}

long double PacedClock::Interval(std::uint64_t passes) const {
    return (static_cast<long double>(passes) * pace_.passSeconds + pace_.workSeconds +
            pace_.betweenSeconds) *
           factor_;
}

long double PacedClock::NextRequest() {
    const std::uint64_t passes = passes_();
    if (started_) instant_ += Interval(passes - lastPasses_);
    started_ = true;
    lastPasses_ = passes;
    return instant_;
}

namespace {

// The median of several timed runs of `work` repeated `times` times, per repetition:
// the typical speed, not disturbed by a run the system interrupted.
template <class Work> long double typicalSeconds(int times, Work&& work) {
    constexpr int kRuns = 9;
    long double each[kRuns];
    for (long double& e : each) {
        const long double start = ThreadCpuSeconds();
        for (int k = 0; k < times; ++k)
            work();
        e = (ThreadCpuSeconds() - start) / times;
    }
    std::sort(std::begin(each), std::end(each));
    return each[kRuns / 2];
}

} // namespace

long double MeasureBusyPassSeconds(long double warmSeconds, int passesPerRun) {
    // Spin first so that a power-saving processor has reached its working clock.
    // The passes are not counted: the measurement may run beside the sampler.
    const long double warmUntil = ThreadCpuSeconds() + warmSeconds;
    while (ThreadCpuSeconds() < warmUntil)
        detail::CountDown();
    return typicalSeconds(passesPerRun, [] { detail::CountDown(); });
}

long double PacingFactor(long double busyPassSeconds, long double otherSeconds,
                         std::int32_t passes) {
    const long double real = busyPassSeconds * static_cast<long double>(passes) + otherSeconds;
    return 1.0L / (kDefaultRateHz * real);
}

long double MeasureSampleWork() {
    // A converter of its own, so that the lines the window uses stay untouched,
    // on a clock that costs what the program's does.
    SimulatedConverter converter(std::make_unique<SyntheticHive>(1),
                                 std::make_unique<PacedClock>(1.0L, ClockPace{1e-6L, 0.0L, 0.0L}));
    converter.Open(acquisition::ModeSettings{});
    converter.SetTxd(1);
    std::int32_t sink = 0;
    const long double seconds = typicalSeconds(200, [&] {
        converter.SetRts(1);
        converter.SetRts(0);
        for (int bit = 0; bit < 8; ++bit) {
            sink += converter.Dsr();
            converter.SetDtr(1);
            converter.SetDtr(0);
        }
    });
    volatile std::int32_t keep = sink; // the reads must not be optimised away
    (void)keep;
    return seconds;
}

Pacing PacingFor(long double passSeconds, long double workSeconds) {
    Pacing p;
    p.pace.passSeconds = passSeconds;
    p.pace.workSeconds = workSeconds;
    p.pace.betweenSeconds =
        kDrawingAllowance * (passSeconds * (kDefaultSampleDelay + 1) + workSeconds);
    p.factor = PacingFactor(passSeconds, workSeconds + p.pace.betweenSeconds);
    return p;
}

namespace {

// std::async: the result's last owner waits for the thread, so the measurement
// never outlives the program's statics.
std::shared_future<Pacing>& measurement() {
    static std::shared_future<Pacing> f;
    return f;
}
std::once_flag started;

} // namespace

void StartPaceMeasurement() {
    std::call_once(started, [] {
        measurement() = std::async(std::launch::async, [] {
#ifdef __linux__
                            // Behind the start-up it runs beside: the window and
                            // the display come first when processors are scarce.
                            // Processor time is what it measures, so waiting its
                            // turn does not change the result.
                            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
                            const long double work = MeasureSampleWork();
                            const Pacing pacing = PacingFor(MeasureBusyPassSeconds(), work);
                            TellPassSeconds(pacing.pace.passSeconds);
                            return pacing;
                        }).share();
    });
}

Pacing MeasuredPacing() {
    StartPaceMeasurement();
    return measurement().get();
}

bool MeasuredPassSeconds(long double& passSeconds) {
    StartPaceMeasurement(); // also orders this read after the measurement's start
    std::shared_future<Pacing>& f = measurement();
    if (!f.valid() || f.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    passSeconds = f.get().pace.passSeconds;
    return true;
}

namespace {

// Takes the measured pacing at its first request, when start-up is long over.
class MeasuredClock : public ConverterClock {
  public:
    long double NextRequest() override { return clock().NextRequest(); }
    long double LongestInterval(std::int32_t passes) const override {
        return clock().LongestInterval(passes);
    }

  private:
    PacedClock& clock() const {
        if (!clock_) {
            const Pacing p = MeasuredPacing();
            clock_ = std::make_unique<PacedClock>(p.factor, p.pace);
        }
        return *clock_;
    }
    mutable std::unique_ptr<PacedClock> clock_;
};

} // namespace

std::unique_ptr<ConverterClock> MakePacedClock() {
    StartPaceMeasurement();
    return std::make_unique<MeasuredClock>();
}

} // namespace acquisition
