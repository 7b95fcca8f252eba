// The simulated converter on the lines: what latches a sample, how the bits
// come out, power and port, its clocks and its quantisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "support/lines_environment.h"

namespace {

using acquisition::FixedIntervalClock;
using acquisition::SimulatedConverter;

// Serves scripted voltages and remembers the instants it was asked at.
class ScriptedVolts : public acquisition::SignalSource {
  public:
    ScriptedVolts(std::vector<long double> volts, std::vector<long double>* asked)
        : volts_(std::move(volts)), asked_(asked) {}
    long double Volts(long double t) override {
        asked_->push_back(t);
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
        auto c = std::make_shared<SimulatedConverter>(
            std::make_unique<ScriptedVolts>(std::move(volts), &asked),
            std::make_unique<FixedIntervalClock>(interval));
        PORTINC::SetEndpoint(1, c);
        return c;
    }
    static void openCom1() {
        PORTINC::OPENCOM("com1:9600,N,8,1");
        PORTINC::TXD(1);
    }
    std::vector<long double> asked;
};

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

TEST(QuantiseVolts, UndoesTheVoltsRuleOnEveryCode) {
    for (int s = 0; s <= 255; ++s)
        EXPECT_EQ(
            acquisition::QuantiseVolts(acquisition::SampleVolts(static_cast<std::uint8_t>(s), 1.0)),
            s);
}

TEST_F(Converter, ReadSampleReturnsTheSourceCodesTakenAtTheClockInstants) {
    const std::vector<long double> volts = {2.5L, 0.0L, 5.0L, 1.0L, 3.1593L, 4.2L, 9.0L, -2.0L};
    auto c = hang(volts, 0.001L);
    openCom1();
    for (std::size_t k = 0; k < volts.size(); ++k)
        EXPECT_EQ(acquisition::ReadSample(-1), acquisition::QuantiseVolts(volts[k])) << k;
    ASSERT_EQ(asked.size(), volts.size());
    for (std::size_t k = 0; k < asked.size(); ++k)
        EXPECT_EQ(asked[k], 0.001L * static_cast<long double>(k));
    EXPECT_EQ(c->Requests(), volts.size());
}

TEST_F(Converter, TheHiveComesThroughTheLinesCodeForCode) {
    constexpr long double dt = 1.0L / 2800.0L;
    auto c = std::make_shared<SimulatedConverter>(std::make_unique<acquisition::SyntheticHive>(5),
                                                  std::make_unique<FixedIntervalClock>(dt));
    PORTINC::SetEndpoint(1, c);
    openCom1();
    acquisition::SyntheticHive direct(5);
    for (int k = 0; k < 4096; ++k) {
        const std::uint8_t expected =
            acquisition::QuantiseVolts(direct.Volts(dt * static_cast<long double>(k)));
        ASSERT_EQ(acquisition::ReadSample(-1), expected) << "sample " << k;
    }
}

TEST_F(Converter, EmulatesTheLinesBitForBit) {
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
        PORTINC::ResetLines();
        asked.clear();
        auto c = hang({5.0L});
        PORTINC::OPENCOM("com1:9600,N,8,1");
        if (k.raiseTxd) PORTINC::TXD(1);
        PORTINC::TXD(k.txdAfter);
        EXPECT_EQ(acquisition::ReadSample(-1), 0);
        EXPECT_EQ(c->Requests(), 0u);
        EXPECT_TRUE(asked.empty());
        PORTINC::TXD(1);
        EXPECT_EQ(acquisition::ReadSample(-1), 255) << "powered again";
    }
}

TEST_F(Converter, LosingPowerInASampleClearsItsBits) {
    hang({5.0L});
    openCom1();
    PORTINC::RTS(1);
    PORTINC::RTS(0);
    PORTINC::TXD(0);
    PORTINC::TXD(1);
    EXPECT_EQ(PORTINC::DSR(), 0);
}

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
    PORTINC::OPENCOM("COM1:9600,N,8,1");
    EXPECT_EQ(acquisition::ReadSample(-1), 0);
    PORTINC::TXD(1);
    EXPECT_EQ(acquisition::ReadSample(-1), 255);
}

// Notes what the converter tells its clock.
class NotingClock : public acquisition::ConverterClock {
  public:
    explicit NotingClock(std::vector<std::string>* notes) : notes_(notes) {}
    long double NextRequest() override {
        notes_->push_back("request");
        return 0.0L;
    }
    void SampleDone(std::int32_t passes) override {
        notes_->push_back("done " + std::to_string(passes));
    }

  private:
    std::vector<std::string>* notes_;
};

TEST_F(Converter, TellsItsClockOfEachRequestAndEachFinishedSample) {
    std::vector<std::string> notes;
    PORTINC::SetEndpoint(
        1, std::make_shared<SimulatedConverter>(
               std::make_unique<ScriptedVolts>(std::vector<long double>{1.0L}, &asked),
               std::make_unique<NotingClock>(&notes)));
    openCom1();
    acquisition::ReadSample(2);
    acquisition::ReadSample(-1);
    EXPECT_EQ(notes, (std::vector<std::string>{"request", "done 3", "request", "done 0"}));
}

TEST_F(Converter, TheClockAdvancesOnlyWithRequests) {
    // The level meter and the frames share one time line: each request is the
    // next instant, however the samples are spread over the calls.
    auto c = hang({2.5L}, 0.5L);
    openCom1();
    for (int k = 0; k < 3; ++k)
        acquisition::ReadSample(-1);
    PORTINC::DSR();
    PORTINC::DTR(1);
    PORTINC::DTR(0);
    acquisition::ReadSample(-1);
    EXPECT_EQ(asked, (std::vector<long double>{0.0L, 0.5L, 1.0L, 1.5L}));
    EXPECT_EQ(c->LastInstant(), 1.5L);
}

// ---- the paced clock --------------------------------------------------------

TEST(PacedClock, ScalesTheTimeElapsedSinceThePreviousRequest) {
    const std::vector<long double> real = {10.0L, 10.001L, 10.004L, 10.004L, 12.0L};
    std::size_t next = 0;
    acquisition::PacedClock clock(8.0L, {}, [&] { return real[next++]; });
    std::vector<long double> instants;
    for (std::size_t k = 0; k < real.size(); ++k)
        instants.push_back(clock.NextRequest());
    ASSERT_EQ(instants.size(), real.size());
    EXPECT_EQ(instants[0], 0.0L);
    long double expected = 0.0L;
    for (std::size_t k = 1; k < real.size(); ++k) {
        expected += (real[k] - real[k - 1]) * 8.0L;
        EXPECT_EQ(instants[k], expected) << k;
    }
}

TEST(PacedClock, CountsPassesAndLineWorkAtTheirPaceAndTheTimeBetweenSamplesUpToItsLimit) {
    // Real time (s) at each reading of the clock, and what the clock is told.
    long double now = 0.0L;
    const acquisition::ClockPace pace{10e-6L, 1e-6L, 0.5e-6L};
    acquisition::PacedClock clock(20.0L, pace, [&] { return now; });
    auto sample = [&](std::int32_t passes, long double lasts, long double between) {
        now += lasts; // however long the passes really took
        clock.SampleDone(passes);
        now += between;
        return clock.NextRequest();
    };
    EXPECT_EQ(clock.NextRequest(), 0.0L);
    long double expected = 0.0L;
    const struct {
        std::int32_t passes;
        long double lasts, between, counted;
    } steps[] = {
        {4, 41e-6L, 0.2e-6L, 41.2e-6L}, // the default pace, a little drawing
        {4, 95e-6L, 0.2e-6L, 41.2e-6L}, // a slowed-down processor changes nothing
        {4, 41e-6L, 3e-6L, 41.5e-6L},   // drawing beyond the limit does not count
        {4, 41e-6L, 0.8L, 41.5e-6L},    // nor the gap between two frames
        {11, 111e-6L, 0.0L, 111e-6L},   // SampleDelay 10
        {0, 1e-6L, 0.1e-6L, 1.1e-6L},   // SampleDelay -1: the line calls only
    };
    for (const auto& st : steps) {
        expected += st.counted * 20.0L;
        EXPECT_NEAR(static_cast<double>(sample(st.passes, st.lasts, st.between)),
                    static_cast<double>(expected), 1e-15)
            << st.passes << " passes, " << st.between << " s between";
    }
    // Lines driven without the sampler: the real time since the last request.
    now += 7e-6L;
    EXPECT_NEAR(static_cast<double>(clock.NextRequest()),
                static_cast<double>(expected + 7e-6L * 20.0L), 1e-15);
}

TEST(PacedClock, WithoutAPaceTheSamplerChangesNothing) {
    long double now = 5.0L;
    acquisition::PacedClock clock(3.0L, {}, [&] { return now; });
    clock.NextRequest();
    now += 1e-3L;
    clock.SampleDone(4);
    now += 2e-3L;
    EXPECT_NEAR(static_cast<double>(clock.NextRequest()), 9e-3, 1e-15);
}

TEST(PacedClock, TheFactorMakesTheDefaultPaceSampleNearTwoPointEightKilohertz) {
    // Mains hum on bin 37 of 2048 at the default SampleDelay, as on the period hardware.
    EXPECT_EQ(acquisition::kDefaultSampleDelay, 3);
    EXPECT_NEAR(static_cast<double>(50.0L * 2048.0L / acquisition::kDefaultRateHz), 37.0, 1e-12);

    for (long double pass : {2e-6L, 11e-6L, 80e-6L}) {
        const long double work = pass / 20.0L;
        const long double f = acquisition::PacingFactor(pass, work);
        const long double rate = 1.0L / ((4.0L * pass + work) * f);
        EXPECT_GT(rate, 2700.0L) << pass;
        EXPECT_LT(rate, 2900.0L) << pass;
        // A wider spectrum setting (SampleDelay 10: 11 passes) samples slower.
        const long double slow = 1.0L / ((11.0L * pass + work) * f);
        EXPECT_NEAR(static_cast<double>(slow), static_cast<double>(rate * 4.05L / 11.05L), 1e-6);
    }
}

} // namespace
