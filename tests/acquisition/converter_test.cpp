// The simulated converter on the lines: what latches a sample, how the bits
// come out, power and port, its clocks and its quantisation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "support/fixed_interval_clock.h"
#include "support/lines_environment.h"

namespace {

using acquisition::SimulatedConverter;
using testing_support::FixedIntervalClock;

// Serves scripted voltages and remembers the instants it was asked at.
class ScriptedVolts : public acquisition::SignalSource {
  public:
    // `asked` is borrowed from the caller and must outlive this source, while the voltages are
    // moved in and owned.
    ScriptedVolts(std::vector<long double> volts, std::vector<long double>* asked)
        : volts_(std::move(volts)), asked_(asked) {}
    // The instant is only recorded. The voltage depends on how many requests came before, so the
    // script plays in order whatever the clock says.
    long double Volts(long double t) override {
        asked_->push_back(t);
        // The push above has already counted this request, hence the minus one. The modulo starts
        // the script again at its end, so a single voltage serves as a constant source; an empty
        // script would divide by zero.
        return volts_[(asked_->size() - 1) % volts_.size()];
    }

  private:
    std::vector<long double> volts_;
    std::vector<long double>* asked_;
};

class Converter : public testing_support::LinesTest {
  protected:
    // A converter on COM1 hearing `volts`, one request every `interval` seconds.
    std::shared_ptr<SimulatedConverter> hang(std::vector<long double> volts,
                                             long double interval = 1.0L / 2800.0L) {
        // The converter is only attached to COM1 here. A test still has to open the port and raise
        // TXD before it answers, which lets the power tests do those steps separately.
        auto c = std::make_shared<SimulatedConverter>(
            std::make_unique<ScriptedVolts>(std::move(volts), &asked),
            std::make_unique<FixedIntervalClock>(interval));
        acquisition::SetEndpoint(1, c);
        return c;
    }
    // Opening alone is not enough: the converter takes its power from TXD at 1, so both calls are
    // needed, in this order.
    static void openCom1() {
        PORTINC::OPENCOM("com1:9600,N,8,1");
        PORTINC::TXD(1);
    }
    // Shared by the scripted sources of one test, which append to it. It must be emptied before a
    // second converter is hung, as the script's position is taken from its size.
    std::vector<long double> asked;
};

// One volt is 51 codes. The half-volt inputs are exact in binary, so they land precisely on ties:
// 0.5 V is 25.5 and goes up to 26, while 1.5 V is 76.5 and goes down to 76. Rounding halves always
// up would fail on the second. Inputs outside 0 to 5 V are held to the end codes, and a NaN gives
// 0.
TEST(QuantiseVolts, RoundsToTheNearestCodeHalvesToEvenAndLimits) {
    const struct {
        long double volts;
        int code;
    } cases[] = {
        {0.0L, 0},  {5.0L, 255}, {1.0L, 51},  {4.99L, 254}, // 254.49
        {0.5L, 26}, {1.5L, 76},  {2.5L, 128}, {3.5L, 178},  // 25.5 76.5 127.5 178.5
        {-0.3L, 0}, {7.0L, 255}, {-1e30L, 0}, {1e30L, 255}, {std::nanl(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acquisition::QuantiseVolts(c.volts), c.code) << c.volts << " V";
}

// At sensitivity 1.0 a code s becomes 5s/255 volts, so 51 gives 1.0 V and comes back as 51. The
// rounding to double in between is far smaller than half a code, which is why exact equality can
// be asked of all 256 codes.
TEST(QuantiseVolts, UndoesTheVoltsRuleOnEveryCode) {
    for (int s = 0; s <= 255; ++s)
        EXPECT_EQ(
            acquisition::QuantiseVolts(acquisition::SampleVolts(static_cast<std::uint8_t>(s), 1.0)),
            s);
}

TEST_F(Converter, ReadSampleReturnsTheSourceCodesTakenAtTheClockInstants) {
    // The last two voltages lie outside the converter's range and come back as 255 and 0. In
    // range, 3.1593 V is 161.12 codes and reads 161.
    const std::vector<long double> volts = {2.5L, 0.0L, 5.0L, 1.0L, 3.1593L, 4.2L, 9.0L, -2.0L};
    auto c = hang(volts, 0.001L);
    openCom1();
    for (std::size_t k = 0; k < volts.size(); ++k)
        EXPECT_EQ(acquisition::ReadSample(-1), acquisition::QuantiseVolts(volts[k])) << k;
    ASSERT_EQ(asked.size(), volts.size());
    // The comparison is exact: the instants must equal the product of interval and request number.
    // A clock that added the interval up request by request could differ in the last bits.
    for (std::size_t k = 0; k < asked.size(); ++k)
        EXPECT_EQ(asked[k], 0.001L * static_cast<long double>(k));
    EXPECT_EQ(c->Requests(), volts.size());
}

TEST_F(Converter, TheHiveComesThroughTheLinesCodeForCode) {
    constexpr long double dt = 1.0L / 2800.0L;
    auto c = std::make_shared<SimulatedConverter>(std::make_unique<acquisition::SyntheticHive>(5),
                                                  std::make_unique<FixedIntervalClock>(dt));
    acquisition::SetEndpoint(1, c);
    openCom1();
    // A second hive with the same seed is asked directly, once per sample and at the same instants
    // as the one behind the converter. Both therefore go through the same sequence of requests,
    // and any lost, doubled or shifted bit on the lines shows as a differing code.
    acquisition::SyntheticHive direct(5);
    for (int k = 0; k < 4096; ++k) {
        const std::uint8_t expected =
            acquisition::QuantiseVolts(direct.Volts(dt * static_cast<long double>(k)));
        ASSERT_EQ(acquisition::ReadSample(-1), expected) << "sample " << k;
    }
}

TEST_F(Converter, EmulatesTheLinesBitForBit) {
    // 0xA5 is 165, so the source gives about 3.235 V, which quantises back to 165. Its mix of ones
    // and zeros reveals a wrong bit order as well as a missed shift.
    auto c = hang({5.0L * 0xA5 / 255.0L}); // code 1010 0101
    openCom1();
    EXPECT_EQ(PORTINC::DSR(), 0) << "nothing latched yet";

    PORTINC::RTS(1);
    EXPECT_EQ(c->Requests(), 0u) << "RTS at 1 alone latches nothing";
    PORTINC::RTS(0);
    EXPECT_EQ(c->Requests(), 1u);
    PORTINC::RTS(0);
    EXPECT_EQ(c->Requests(), 1u) << "only a fall from 1 latches";

    EXPECT_EQ(PORTINC::DSR(), 1) << "the most significant bit first";
    EXPECT_EQ(PORTINC::DSR(), 1) << "reading does not advance";
    PORTINC::DTR(1);
    EXPECT_EQ(PORTINC::DSR(), 1) << "DTR at 1 alone does not advance";
    PORTINC::DTR(0);
    EXPECT_EQ(PORTINC::DSR(), 0) << "bit 6";
    PORTINC::DTR(0);
    EXPECT_EQ(PORTINC::DSR(), 0) << "a second 0 is no pulse";

    // Bits 7 and 6 were read above, so the remaining six of 1010 0101 are 100101. Each needs a
    // full DTR pulse first, because the shift happens on the fall.
    const int rest[] = {1, 0, 0, 1, 0, 1}; // bits 5 to 0
    for (int bit : rest) {
        PORTINC::DTR(1);
        PORTINC::DTR(0);
        EXPECT_EQ(PORTINC::DSR(), bit);
    }
    PORTINC::DTR(1);
    PORTINC::DTR(0);
    EXPECT_EQ(PORTINC::DSR(), 0) << "all eight bits shifted out";
}

// With code 255 a register that rotated, or that filled up with ones, would still show 1 here.
// ReadSample ends with the eighth DTR pulse, so DSR is looked at after the last bit has gone.
TEST_F(Converter, AllOnesStillReadZeroAfterTheEighthPulse) {
    hang({5.0L});
    openCom1();
    EXPECT_EQ(acquisition::ReadSample(-1), 255);
    EXPECT_EQ(PORTINC::DSR(), 0);
}

TEST_F(Converter, UnpoweredItAnswersNothingAndTakesNoSample) {
    const struct {
        const char* what;
        bool raiseTxd;
        std::int32_t txdAfter;
    } cases[] = {
        {"TXD never raised", false, 0},
        {"TXD lowered", true, 0},
        {"TXD at 2 is not at 1", true, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from closed lines and an empty record, so a power state or a request
        // left by the case before cannot decide the result.
        acquisition::ResetLines();
        asked.clear();
        auto c = hang({5.0L});
        PORTINC::OPENCOM("com1:9600,N,8,1");
        if (k.raiseTxd) PORTINC::TXD(1);
        PORTINC::TXD(k.txdAfter);
        EXPECT_EQ(acquisition::ReadSample(-1), 0);
        EXPECT_EQ(c->Requests(), 0u);
        // A zero code alone could also come from a source at 0 V; the empty record shows that the
        // source was not asked at all.
        EXPECT_TRUE(asked.empty());
        // Raising TXD brings the converter back without reopening the port or hanging it again.
        PORTINC::TXD(1);
        EXPECT_EQ(acquisition::ReadSample(-1), 255) << "powered again";
    }
}

// The latched code is 255, so DSR would read 1 here if the bits survived the loss of power.
// Raising TXD again restores power but not the sample.
TEST_F(Converter, LosingPowerInASampleClearsItsBits) {
    hang({5.0L});
    openCom1();
    PORTINC::RTS(1);
    PORTINC::RTS(0);
    PORTINC::TXD(0);
    PORTINC::TXD(1);
    EXPECT_EQ(PORTINC::DSR(), 0);
}

// COM2 is open with nothing attached, so the line calls must not reach the converter on COM1.
// Opening COM1 afterwards shows that it was in working order throughout.
TEST_F(Converter, OnlyThePortItHangsOnAnswers) {
    auto c = hang({5.0L});
    PORTINC::OPENCOM("com2:9600,N,8,1");
    PORTINC::TXD(1);
    EXPECT_EQ(acquisition::ReadSample(-1), 0);
    EXPECT_EQ(c->Requests(), 0u);
    openCom1();
    EXPECT_EQ(acquisition::ReadSample(-1), 255);
}

TEST_F(Converter, ReopeningDropsTheLinesUntilTxdIsRaisedAgain) {
    hang({5.0L});
    openCom1();
    EXPECT_EQ(acquisition::ReadSample(-1), 255);
    // The port name in capitals means the same port, yet the opening still counts as a new one:
    // TXD falls, the converter loses power and the read gives 0.
    PORTINC::OPENCOM("COM1:9600,N,8,1");
    EXPECT_EQ(acquisition::ReadSample(-1), 0);
    PORTINC::TXD(1);
    EXPECT_EQ(acquisition::ReadSample(-1), 255);
}

TEST_F(Converter, TheClockAdvancesOnlyWithRequests) {
    // The level meter and the frames share one time line: each request is the
    // next instant, however the samples are spread over the calls.
    auto c = hang({2.5L}, 0.5L);
    openCom1();
    for (int k = 0; k < 3; ++k)
        acquisition::ReadSample(-1);
    // A bit read and a DTR pulse outside a sample touch only the shift register. The next sample
    // must therefore be at 1.5 s, the fourth instant at 0.5 s spacing, with no gap.
    PORTINC::DSR();
    PORTINC::DTR(1);
    PORTINC::DTR(0);
    acquisition::ReadSample(-1);
    EXPECT_EQ(asked, (std::vector<long double>{0.0L, 0.5L, 1.0L, 1.5L}));
    EXPECT_EQ(c->LastInstant(), 1.5L);
}

// ---- the paced clock --------------------------------------------------------

TEST(PacedClock, CountsTheBusyPassesRunSinceThePreviousRequestAndOneSampleBesides) {
    // The count starts away from zero to show that the clock takes its baseline when it is made.
    // If it did not, the first request would come out later than 0.
    std::uint64_t passes = 1000; // whatever ran before the clock was made
    // Seconds for one busy pass, followed by two per-sample costs that are added once each. Four
    // passes make 4 x 10 + 1 + 0.5 = 41.5 microseconds, which the factor of 20 stretches to 830 on
    // the time line.
    const acquisition::ClockPace pace{10e-6L, 1e-6L, 0.5e-6L};
    // The counter is injected by reference, so the test moves time by adding to `passes` and needs
    // no real busy wait.
    acquisition::PacedClock clock(20.0L, pace, [&] { return passes; });
    EXPECT_EQ(clock.NextRequest(), 0.0L);
    const struct {
        const char* what;
        std::uint64_t passes;
        long double counted; // seconds of this machine
    } steps[] = {
        {"SampleDelay 3", 4, 41.5e-6L},
        {"SampleDelay 10", 11, 111.5e-6L},
        {"SampleDelay -1: the line calls only", 0, 1.5e-6L},
        {"SampleDelay 0", 1, 11.5e-6L},
    };
    long double expected = 0.0L;
    for (const auto& st : steps) {
        // NextRequest returns the running instant, so the expected value accumulates, whereas
        // Interval returns the length of one step for a given number of passes and does not move
        // the clock.
        passes += st.passes;
        expected += st.counted * 20.0L;
        EXPECT_NEAR(static_cast<double>(clock.NextRequest()), static_cast<double>(expected), 1e-15)
            << st.what;
        EXPECT_NEAR(static_cast<double>(clock.Interval(st.passes)),
                    static_cast<double>(st.counted * 20.0L), 1e-15)
            << st.what;
    }
}

TEST(PacedClock, TheMeasuredPacingSamplesTheDefaultAtTheHumOnBin37) {
    // Mains hum on bin 37 of 2048 at the default SampleDelay, as on the period hardware.
    EXPECT_EQ(acquisition::kDefaultSampleDelay, 3);
    // Bin 37 of 2048 at 50 Hz fixes the default rate at 50 x 2048 / 37, about 2767.57 samples a
    // second.
    EXPECT_NEAR(static_cast<double>(50.0L * 2048.0L / acquisition::kDefaultRateHz), 37.0, 1e-12);

    // Pass lengths of slow and fast machines, with line work at a twentieth of a pass. The factor
    // must cancel the machine's speed, so the default setting, four passes, gives the same rate
    // for each of them.
    for (long double pass : {2e-6L, 11e-6L, 80e-6L}) {
        const acquisition::Pacing p = acquisition::PacingFor(pass, pass / 20.0L);
        const acquisition::PacedClock clock(p.factor, p.pace);
        const long double rate = 1.0L / clock.Interval(4);
        EXPECT_NEAR(static_cast<double>(rate / acquisition::kDefaultRateHz), 1.0, 1e-15) << pass;
        // A wider spectrum setting (SampleDelay 10: 11 passes) samples slower.
        const long double slow = 1.0L / clock.Interval(11);
        // Passes and line work, and 4 % of the default sample for the time between.
        const double between = 0.04 * 4.05;
        // In units of one pass, a default sample costs 4.05 + 0.162 = 4.212 and one at SampleDelay
        // 10 costs 11.212. The rate thus falls to about 0.376 of the default, near 1040 samples a
        // second.
        EXPECT_NEAR(static_cast<double>(slow / rate), (4.05 + between) / (11.05 + between), 1e-12)
            << pass;
    }
}

// Frames of 2048 samples through the sampler and a converter on `clock`,
// with `between` run after every sample; the time line's span of each frame.
template <class Between>
std::vector<long double> frameSpans(std::unique_ptr<acquisition::ConverterClock> clock,
                                    std::int32_t sampleDelay, int frames, Between&& between) {
    // There is no fixture around these tests, so the lines are reset here and again before
    // returning; otherwise the converter would stay attached for whatever test runs next.
    acquisition::ResetLines();
    auto c = std::make_shared<SimulatedConverter>(std::make_unique<acquisition::SyntheticHive>(1),
                                                  std::move(clock));
    acquisition::SetEndpoint(1, c);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    std::vector<long double> spans;
    for (int f = 0; f < frames; ++f) {
        acquisition::ReadSample(sampleDelay);
        // The span runs from the first request of a frame to its last, so it holds 2047 intervals,
        // not 2048. The wait after the last sample belongs to the interval leading into the next
        // frame and is left out.
        const long double first = c->LastInstant();
        between(f, 0);
        for (int i = 1; i < 2048; ++i) {
            acquisition::ReadSample(sampleDelay);
            between(f, i);
        }
        spans.push_back(c->LastInstant() - first);
    }
    acquisition::ResetLines();
    return spans;
}

TEST(PacedClock, TheFrequencyScaleHoldsFromFrameToFrameOnALoadedMachine) {
    // The program's clock. Frame 0 runs undisturbed; in frame 1 the thread is
    // taken off the processor now and then, as a loaded system does; in frame 2
    // two other threads compete for the processors; in frame 3 a slow repaint
    // follows every 64th sample.
    const acquisition::Pacing pacing = acquisition::MeasuredPacing();
    // The reference clock below is built from this pacing, measured before the competing threads
    // are started.
    std::atomic<bool> compete{false}, done{false};
    std::vector<std::thread> others;
    for (int k = 0; k < 2; ++k)
        others.emplace_back([&] {
            // Volatile keeps the compiler from removing the loop, which has to occupy a processor
            // to be of use. While not competing, the threads yield so that the other frames stay
            // undisturbed by them.
            volatile long spin = 0;
            while (!done.load())
                if (compete.load())
                    spin = spin + 1;
                else
                    std::this_thread::yield();
        });
    // SampleDelay 0: one pass a sample keeps the test short.
    const auto spans = frameSpans(acquisition::MakePacedClock(), 0, 4, [&](int f, int i) {
        // Eleven sleeps, at samples 17, 217 and so on to 2017, add at least 22 ms of real time to
        // the frame. A clock reading wall time would stretch the span; one counting passes must
        // not.
        if (f == 1 && i % 200 == 17) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (f == 2 && i == 0) compete = true;
        if (f == 2 && i == 2047) compete = false;
        if (f == 3 && i % 64 == 0) {
            // A busy wait of 300 microseconds, 32 times in the frame. It runs no counted busy
            // passes, so it must leave the time line alone.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    });
    // Must be set before the joins, or the threads would loop forever. The joins in turn come
    // before ASSERT_EQ, which returns from the test on failure: destroying a thread that is still
    // joinable ends the process.
    done = true;
    for (auto& t : others)
        t.join();
    const acquisition::PacedClock reference(pacing.factor, pacing.pace);
    ASSERT_EQ(spans.size(), 4u);
    for (std::size_t f = 0; f < spans.size(); ++f) {
        // SampleDelay 0 runs one pass per sample, hence Interval(1). The ratio is held to 1 in
        // each frame, so both a drift between frames and a common error against the reference
        // would show.
        EXPECT_NEAR(static_cast<double>(spans[f] / (2047.0L * reference.Interval(1))), 1.0, 1e-12)
            << "frame " << f;
    }
}

TEST(PacedClock, TheProgramsClockSamplesTheDefaultAtTheRateOfTheHumOnBin37) {
    const auto spans = frameSpans(acquisition::MakePacedClock(), acquisition::kDefaultSampleDelay,
                                  1, [](int, int) {});
    // Divides the intervals, not the samples, by the span; using 2048 would make the rate about
    // 0.05 % too high and miss the tolerance by far.
    const long double rate = 2047.0L / spans.at(0);
    EXPECT_NEAR(static_cast<double>(rate), static_cast<double>(acquisition::kDefaultRateHz), 1e-9);
    EXPECT_EQ(std::lround(static_cast<double>(50.0L * 2048.0L / rate)), 37);
}

} // namespace
