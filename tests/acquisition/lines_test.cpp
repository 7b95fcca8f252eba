// The line layer (mode strings, one open port, failure told once per device)
// and the sampler's line sequence, bit weights, wait, the pauses taken out of
// the wait, and volts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "support/lines_environment.h"
#include "support/scripted_line.h"

namespace {

using testing_support::ScriptedLine;

using Lines = testing_support::LinesTest;

// ---- mode strings -----------------------------------------------------------

struct GoodMode {
    const char* text;
    int port, baud;
    char parity;
    int dataBits, stopBits;
};

// The parity letter is folded as well as the port name: a lower-case e comes back as E. COM12
// makes sure that more than one digit of the port number is read.
TEST(ParseMode, ReadsThePortNameInAnyCaseAndTheFourFields) {
    const GoodMode cases[] = {
        {"com1:9600,N,8,1", 1, 9600, 'N', 8, 1},   {"COM2:9600,N,8,1", 2, 9600, 'N', 8, 1},
        {"cOm1:19200,e,7,2", 1, 19200, 'E', 7, 2}, {"COM12:300,O,5,1", 12, 300, 'O', 5, 1},
        {"com3:110,m,6,2", 3, 110, 'M', 6, 2},
    };
    for (const GoodMode& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = acquisition::ParseMode(c.text);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->port, c.port);
        EXPECT_EQ(m->baud, c.baud);
        EXPECT_EQ(m->parity, c.parity);
        EXPECT_EQ(m->dataBits, c.dataBits);
        EXPECT_EQ(m->stopBits, c.stopBits);
    }
}

// Each string breaks one rule: a missing or surplus field, a port that is absent, zero, negative
// or not a number, letters O in place of zeros in the baud rate, or a value outside its set. The
// last has only a trailing space, so nothing is trimmed.
TEST(ParseMode, RejectsWhatIsNotAModeString) {
    const char* const cases[] = {
        "",
        "com1",
        "com1:",
        "com:9600,N,8,1",
        "lpt1:9600,N,8,1",
        "comx:9600,N,8,1",
        "com0:9600,N,8,1",
        "com-1:9600,N,8,1",
        "com1:9600,N,8",
        "com1:9600,N,8,1,1",
        "com1:96OO,N,8,1",
        "com1:-9600,N,8,1",
        "com1:9600,X,8,1",
        "com1:9600,NN,8,1",
        "com1:9600,N,9,1",
        "com1:9600,N,8,3",
        "com1:9600,N,8,1 ",
    };
    for (const char* c : cases)
        EXPECT_FALSE(acquisition::ParseMode(c).has_value()) << '"' << c << '"';
}

// ---- one open port ----------------------------------------------------------

TEST_F(Lines, OpencomActsOnTheNamedPortAndClosesTheOneOpenBefore) {
    // Each endpoint keeps its own list of calls, so a line change sent to the wrong port would
    // show in the other one's list. COM1 must get its close when COM2 is opened, and no TXD after
    // that.
    auto com1 = ScriptedLine::Constant(0);
    auto com2 = ScriptedLine::Constant(0);
    acquisition::SetEndpoint(1, com1);
    acquisition::SetEndpoint(2, com2);

    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    PORTINC::OPENCOM("COM2:9600,N,8,1");
    PORTINC::TXD(1);
    PORTINC::OPENCOM("COM2:9600,N,8,1"); // the same port again: closed and reopened
    PORTINC::TXD(1);

    EXPECT_EQ(com1->calls, (std::vector<std::string>{"open COM1", "TXD 1", "close"}));
    EXPECT_EQ(com2->calls,
              (std::vector<std::string>{"open COM2", "TXD 1", "close", "open COM2", "TXD 1"}));
}

// Neither the short mode string nor the null pointer may close COM1: its list shows no close, and
// the TXD that follows still arrives there.
TEST_F(Lines, AModeThatDoesNotParseOpensNothingAndLeavesTheOpenPort) {
    auto com1 = ScriptedLine::Constant(0);
    acquisition::SetEndpoint(1, com1);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::OPENCOM("com2:9600");
    PORTINC::OPENCOM(nullptr);
    PORTINC::TXD(1);
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"open COM1", "TXD 1"}));
}

TEST_F(Lines, APortWithNothingOnItReadsInactiveAndIgnoresTheLines) {
    // This endpoint would answer 255 if it were still connected, so the 0 read below proves that
    // opening the empty COM2 took the lines away from it.
    auto com1 = ScriptedLine::Constant(255);
    acquisition::SetEndpoint(1, com1);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::OPENCOM("com2:9600,N,8,1");
    PORTINC::TXD(1);
    EXPECT_EQ(acquisition::ReadSample(-1), 0);
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"open COM1", "close"}));
    EXPECT_EQ(com1->samples, 0);
}

// With no port opened, the line calls have nowhere to go: DSR must read as inactive, which makes
// the sample 0.
TEST_F(Lines, BeforeAnyOpencomEveryLineCallIsHarmless) {
    PORTINC::TXD(1);
    EXPECT_EQ(acquisition::ReadSample(-1), 0);
}

// The device name decides, not the message: the second text for port-a is dropped although it
// differs from the first.
TEST_F(Lines, AFailureIsToldOncePerDeviceAndRun) {
    std::vector<std::string> told;
    acquisition::SetFailureReporter([&](const std::string& m) { told.push_back(m); });
    acquisition::ReportFailure("/nonexistent/port-a", "first");
    acquisition::ReportFailure("/nonexistent/port-a", "again");
    acquisition::ReportFailure("/nonexistent/port-b", "other device");
    EXPECT_EQ(told, (std::vector<std::string>{"first", "other device"}));

    // Resetting forgets which devices were told about but keeps the reporter, which is why the
    // next failure on port-a reaches `told` without setting it again.
    acquisition::ResetLines(); // a new run
    acquisition::ReportFailure("/nonexistent/port-a", "new run");
    EXPECT_EQ(told.back(), "new run");

    // The reporter refers to the local `told`, so it must be taken away before the test ends.
    // Port-c has not been reported yet, so this failure is not simply swallowed as a repeat.
    acquisition::SetFailureReporter(nullptr);
    acquisition::ReportFailure("/nonexistent/port-c", "nobody listens"); // must not fail
}

// ---- the sampler ------------------------------------------------------------

// Answers DSR from a script, whatever the other lines do, and notes how many
// busy passes had run at every line call.
class DsrScript : public acquisition::LineEndpoint {
  public:
    explicit DsrScript(std::vector<std::int32_t> dsr) : dsr_(std::move(dsr)) {}
    void Open(const acquisition::ModeSettings&) override {}
    void Close() override {}
    // TXD is deliberately not noted, so powering the line leaves passesAtCall empty and its
    // indices begin with the first RTS of the first sample.
    void SetTxd(std::int32_t) override {}
    void SetRts(std::int32_t) override { note(); }
    void SetDtr(std::int32_t) override { note(); }
    std::int32_t Dsr() override {
        note();
        // The script repeats from its start, so a single value answers for each bit, and eight
        // values give the same code for each sample.
        const std::int32_t v = dsr_[next_ % dsr_.size()];
        ++next_;
        return v;
    }
    std::vector<std::uint64_t> passesAtCall;

  private:
    void note() { passesAtCall.push_back(acquisition::BusyPassCount()); }
    std::vector<std::int32_t> dsr_;
    std::size_t next_ = 0;
};

// Makes a fresh script for each call, so reading begins at its first value, and reopens COM1 so
// that the line calls go to the new endpoint.
std::shared_ptr<DsrScript> hangDsrScript(std::vector<std::int32_t> dsr) {
    auto line = std::make_shared<DsrScript>(std::move(dsr));
    acquisition::SetEndpoint(1, line);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    return line;
}

TEST_F(Lines, OneSampleIsAnRtsPulseThenEightBitReadsEachFollowedByADtrPulse) {
    auto line = ScriptedLine::Constant(0);
    acquisition::SetEndpoint(1, line);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    // Drops the entries for opening and powering, leaving only what the sample itself does to
    // compare.
    line->calls.clear();
    line->recordSampleCalls = true;
    acquisition::ReadSample(3);

    // Two RTS calls and eight groups of three make 26 line calls. The DTR pulse follows the eighth
    // bit too, although no further bit is read.
    std::vector<std::string> expected = {"RTS 1", "RTS 0"};
    for (int bit = 0; bit < 8; ++bit)
        expected.insert(expected.end(), {"DSR", "DTR 1", "DTR 0"});
    EXPECT_EQ(line->calls, expected);
}

struct DsrCase {
    const char* what;
    std::vector<std::int32_t> dsr; // in reading order, most significant bit first
    std::uint8_t value;
};

// The first bit read weighs 128 and each later one half as much: 1 0 1 0 0 0 0 1 is 128 + 32 + 1 =
// 161. Values other than 1 count as zero, so the mixed case keeps only its first, third, fifth and
// seventh bits: 128 + 32 + 8 + 2 = 170.
TEST_F(Lines, OnlyADsrOfExactlyOneCountsAndTheFirstBitWeighs128) {
    const DsrCase cases[] = {
        {"1 0 1 0 0 0 0 1", {1, 0, 1, 0, 0, 0, 0, 1}, 161},
        {"always 1", {1}, 255},
        {"always 0", {0}, 0},
        {"always 2", {2}, 0},
        {"always -1", {-1}, 0},
        {"first bit only", {1, 0, 0, 0, 0, 0, 0, 0}, 128},
        {"last bit only", {0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"ones among other values", {1, 2, 1, -1, 1, 0, 1, 7}, 170},
    };
    for (const DsrCase& c : cases) {
        SCOPED_TRACE(c.what);
        hangDsrScript(c.dsr);
        EXPECT_EQ(acquisition::ReadSample(-1), c.value);
    }
}

// Consecutive samples must each get their own code. The neighbours 0, 255 and 1 would expose a bit
// carried over from one sample to the next.
TEST_F(Lines, CodesComeBackThroughAConverterScript) {
    const std::vector<std::uint8_t> codes = {161, 0, 255, 1, 128, 0x5A, 127};
    auto line = ScriptedLine::Sequence(codes);
    acquisition::SetEndpoint(1, line);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    for (std::uint8_t code : codes)
        EXPECT_EQ(acquisition::ReadSample(-1), code);
}

TEST_F(Lines, TheWaitIsSampleDelayPlusOnePassesAndNoneWhenNegative) {
    const struct {
        std::int32_t delay;
        std::uint64_t passes;
    } cases[] = {{-100, 0}, {-1, 0}, {0, 1}, {3, 4}, {10, 11}};
    hangDsrScript({1});
    for (const auto& c : cases) {
        // The pass count runs on from earlier samples and tests, so only the difference around one
        // sample means anything.
        const std::uint64_t before = acquisition::BusyPassCount();
        acquisition::ReadSample(c.delay);
        EXPECT_EQ(acquisition::BusyPassCount() - before, c.passes) << "SampleDelay " << c.delay;
    }
}

TEST_F(Lines, TheWaitComesAfterTheBitsBeforeTheNextSample) {
    auto line = hangDsrScript({1});
    const std::uint64_t start = acquisition::BusyPassCount();
    acquisition::ReadSample(2);
    acquisition::ReadSample(2);
    ASSERT_EQ(line->passesAtCall.size(), 2u * 26u); // 2 RTS + 8 x (DSR + 2 DTR) per sample
    // The count stands still over the 26 calls of the first sample: no busy pass may run between
    // its bits.
    for (std::size_t call = 0; call < 26; ++call)
        EXPECT_EQ(line->passesAtCall[call], start) << "call " << call;
    // SampleDelay 2 means three passes, all run before the second sample's first RTS. The wait
    // after the second sample comes behind its last line call and is therefore not seen here.
    for (std::size_t call = 26; call < 52; ++call)
        EXPECT_EQ(line->passesAtCall[call], start + 3) << "call " << call;
}

// A pause made between samples comes out of the following busy passes, step
// for step, while the pass count (the simulated converter's time line) stays
// that of full passes.
TEST(DelayCredit, APassGivesUpToAllItsStepsAndTheRestWaitsForTheNext) {
    const struct {
        std::int64_t credit;
        std::int32_t runs;
        std::int64_t left;
    } cases[] = {{0, 8000, 0}, {-5, 8000, -5}, {1, 7999, 0},     {3000, 5000, 0},
                 {8000, 0, 0}, {8001, 0, 1},   {20000, 0, 12000}};
    for (const auto& c : cases) {
        // ShortenedPass lowers the credit it is given, so it works on a copy. A full pass is 8000
        // steps: a credit of 3000 leaves 5000 to run, while 20,000 uses up the whole pass and
        // carries 12,000 over. A credit of zero or less changes nothing and is itself left as it
        // was.
        std::int64_t credit = c.credit;
        EXPECT_EQ(acquisition::ShortenedPass(credit), c.runs) << "credit " << c.credit;
        EXPECT_EQ(credit, c.left) << "credit " << c.credit;
    }
}

TEST_F(Lines, APauseComesOutOfTheNextSamplesPassesWhichStillCountWhole) {
    hangDsrScript({1});
    long double pass = 0.0L;
    acquisition::MeasuredPacing(); // waits for the pass's measured length
    ASSERT_TRUE(acquisition::MeasuredPassSeconds(pass));
    ASSERT_GT(pass, 0.0L);
    // The credit is kept outside the test, so any remainder is dropped before steps are counted.
    // This comes after the measurement, without which a pause in seconds could not be turned into
    // steps.
    acquisition::ClearDelayCredit();

    // Two and a half passes' worth, from samples of four passes each.
    acquisition::TakeOutOfDelay(2.5L * pass);
    // 2.5 passes of 8000 steps are 20,000. The tolerance of one step allows for rounding when
    // seconds are converted.
    EXPECT_NEAR(static_cast<double>(acquisition::DelayCreditSteps()), 20000.0, 1.0);
    std::uint64_t passes = acquisition::BusyPassCount();
    std::uint64_t steps = acquisition::BusyStepsRun();
    acquisition::ReadSample(3);
    EXPECT_EQ(acquisition::BusyPassCount() - passes, 4u);
    // Of the 32,000 steps in four passes, the credit removes the first two passes and half of the
    // third, leaving 4000 + 8000 = 12,000. The pass count still rises by four, so the simulated
    // time line does not notice the pause.
    EXPECT_NEAR(static_cast<double>(acquisition::BusyStepsRun() - steps), 12000.0, 1.0);
    EXPECT_EQ(acquisition::DelayCreditSteps(), 0);

    // More than a sample holds: the rest comes out of the sample after.
    acquisition::TakeOutOfDelay(6.0L * pass);
    passes = acquisition::BusyPassCount();
    steps = acquisition::BusyStepsRun();
    acquisition::ReadSample(3);
    acquisition::ReadSample(3);
    EXPECT_EQ(acquisition::BusyPassCount() - passes, 8u);
    EXPECT_NEAR(static_cast<double>(acquisition::BusyStepsRun() - steps), 16000.0, 2.0);

    // Left over at the end of a frame, it is dropped with the next one.
    acquisition::TakeOutOfDelay(3.0L * pass);
    acquisition::ClearDelayCredit();
    steps = acquisition::BusyStepsRun();
    acquisition::ReadSample(3);
    // With the credit cleared, four passes run in full. No seconds are converted here, so the
    // count must be exact.
    EXPECT_EQ(acquisition::BusyStepsRun() - steps, 32000u);
}

TEST_F(Lines, NothingIsTakenForAPauseThatIsNoPause) {
    acquisition::MeasuredPacing();
    acquisition::ClearDelayCredit();
    // Zero, negative, NaN and minus infinity must all be ignored; a negative credit or a NaN
    // turned into an integer would upset the waits that follow.
    for (long double seconds :
         {0.0L, -1.0L, std::nanl(""), -std::numeric_limits<long double>::infinity()})
        acquisition::TakeOutOfDelay(seconds);
    EXPECT_EQ(acquisition::DelayCreditSteps(), 0);
    // An endless one takes a second's worth at most.
    long double pass = 0.0L;
    ASSERT_TRUE(acquisition::MeasuredPassSeconds(pass));
    // Infinity is limited to one second's worth of steps. With a pass of 10 microseconds that
    // would be 100,000 passes, or 800 million steps.
    acquisition::TakeOutOfDelay(std::numeric_limits<long double>::infinity());
    EXPECT_NEAR(static_cast<double>(acquisition::DelayCreditSteps()),
                static_cast<double>(1.0L / pass * 8000.0L), 1.0);
    // Left standing, so large a credit would empty the passes of many samples to come.
    acquisition::ClearDelayCredit();
}

// ---- volts ------------------------------------------------------------------

TEST(SampleVolts, MapsCodesOnVoltsAndScalesTheDeviationFromMidLevel) {
    // Sensitivity scales the distance from 2.5 V: code 255 lies 2.5 V above it, so 0.5 gives 3.75
    // V and 0 gives 2.5 V whatever the code. The result is not held to 0 to 5 V, as 7.5 and -2.5
    // show.
    const struct {
        std::uint8_t s;
        double sensitivity, volts;
    } cases[] = {
        {0, 1.0, 0.0}, {255, 1.0, 5.0}, {51, 1.0, 1.0},  {255, 0.5, 3.75},
        {0, 0.0, 2.5}, {200, 0.0, 2.5}, {255, 2.0, 7.5}, {0, 2.0, -2.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acquisition::SampleVolts(c.s, c.sensitivity), c.volts)
            << "s " << int(c.s) << " at " << c.sensitivity;
}

TEST(SampleVolts, IsComputedInExtendedAndStoredAsDouble) {
    for (double sensitivity : {1.0, 0.3, 1.7}) {
        for (int s = 0; s <= 255; ++s) {
            // The product 5 * s is an exact integer, and the following steps stay in long double
            // until the single rounding to double at the end. Where long double is wider than
            // double, rounding at each step could change the last bit, and the exact comparison
            // would catch it.
            long double v = static_cast<long double>(5 * s) / 255.0L - 2.5L;
            v = v * static_cast<long double>(sensitivity) + 2.5L;
            ASSERT_EQ(acquisition::SampleVolts(static_cast<std::uint8_t>(s), sensitivity),
                      static_cast<double>(v))
                << "s " << s << " at " << sensitivity;
        }
    }
}

} // namespace
