// The frequency scale follows the pace: each frame's measured rate rescales
// HzPerBin when "Šířka spektra" (or the port) changes, a calibration stays
// true, and the settings file keeps the rate it holds at.
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/signal_sources.h"
#include "analyzer/frequency_scale.h"
#include "support/pace_clock.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// ---- the rule, frame by frame ---------------------------------------------

struct Frame {
    // One measured frame and the state expected right after it. The first four fields are the
    // arguments of FrameRateMeasured, with port as an index into the test's endpoint array. The
    // last two are cumulative, since each frame starts from what the frame before it left.
    long double rate;
    int delay;
    int port; // 1 or 2
    bool exact;
    double hzPerBinAfter;
    double scaleRateAfter;
};

// A sequence of frames played against one starting scale. A non-zero scaleRate stands for a
// reference already known, so even the first frame can rescale.
struct ScaleCase {
    const char* name;
    double hzPerBin, scaleRate; // before the first frame (scaleRate 0: none)
    std::vector<Frame> frames;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleRule : public ::testing::TestWithParam<ScaleCase> {};

// Feeds the frames straight to FrameRateMeasured, with no window. The two scripted lines only
// serve as distinct endpoints, and the nullptr at index 0 lets port 1 or 2 index the array
// directly. The reset precedes the two assignments so that the first frame meets the case's own
// values, and the closing reset keeps this scale from reaching later tests.
TEST_P(ScaleRule, RescalesOnlyWhenThePaceChanges) {
    const ScaleCase& c = GetParam();
    testing_support::ScriptedLine one([] { return 128; }), two([] { return 128; });
    const acquisition::LineEndpoint* ports[] = {nullptr, &one, &two};
    p1::ResetFrequencyScale();
    p1::HzPerBin = c.hzPerBin;
    p1::ScaleRate = c.scaleRate;
    int n = 0;
    for (const Frame& f : c.frames) {
        p1::FrameRateMeasured(f.rate, f.delay, ports[f.port], f.exact);
        EXPECT_NEAR(p1::HzPerBin, f.hzPerBinAfter, 1e-12) << "after frame " << n;
        EXPECT_NEAR(p1::ScaleRate, f.scaleRateAfter, 1e-9) << "after frame " << n;
        ++n;
    }
    p1::ResetFrequencyScale();
}

// Frames at an unchanged pace move only the mean: 2000 then 2010 give 2005. A new delay or port
// multiplies HzPerBin by the new rate over that mean, so 4010 after 2005 takes 0.5 to 1.0, and
// 2005 after 4010 takes it back to 0.5. The new rate then becomes the reference. An exact clock's
// 2048 gives 1.0, and its next pace is measured against the mean 2053. An infinite rate changes
// neither value, even with a new delay.
INSTANTIATE_TEST_SUITE_P(
    Frames, ScaleRule,
    ::testing::Values(ScaleCase{"FirstFrameOnlyBecomesTheReference",
                                1.0,
                                0.0,
                                {{2000, 3, 1, false, 1.0, 2000}, {2010, 3, 1, false, 1.0, 2005}}},
                      ScaleCase{"NewPaceRescalesByItsRateOverTheOldMean",
                                0.5,
                                0.0,
                                {{2000, 3, 1, false, 0.5, 2000},
                                 {2010, 3, 1, false, 0.5, 2005},
                                 {4010, 1, 1, false, 0.5 * 4010 / 2005, 4010},
                                 {2005, 3, 1, false, 0.5, 2005}}},
                      ScaleCase{"SavedReferenceRescalesTheFirstFrame",
                                50.0 / 37,
                                2767.5,
                                {{5535, 3, 1, false, 50.0 / 37 * 5535 / 2767.5, 5535}}},
                      ScaleCase{"AnotherPortIsAnotherPace",
                                1.0,
                                0.0,
                                {{2000, 3, 1, false, 1.0, 2000}, {3000, 3, 2, false, 1.5, 3000}}},
                      ScaleCase{"AnExactClockSetsTheScaleOnItsFirstFrame",
                                1.0,
                                0.0,
                                {{2048, 3, 1, true, 1.0, 2048},
                                 {2058, 3, 1, true, 1.0, 2053},
                                 {1024, 6, 1, true, 1024 / 2053.0, 1024}}},
                      ScaleCase{"AnExactPortSelectedAgainSetsItAgain",
                                1.0,
                                0.0,
                                {{2048, 3, 1, true, 1.0, 2048},
                                 {2048, 3, 2, false, 1.0, 2048},
                                 {4096, 3, 1, true, 2.0, 4096}}},
                      ScaleCase{"ARateThatCannotBeIsIgnored",
                                1.0,
                                0.0,
                                {{2000, 3, 1, false, 1.0, 2000},
                                 {std::numeric_limits<long double>::infinity(), 5, 1, false, 1.0,
                                  2000}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- in the window ------------------------------------------------------------

// A 50 Hz tone (the mains hum) through the simulated converter on a clock
// that follows the pace, `speed` times the default rate.
class ScaleWindow : public WindowTest {
  protected:
    // Call it before Create, as the tests here do, so that the window finds the simulated line on
    // port 1 from its first frame.
    void hangHum(long double speed) {
        acquisition::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                        std::make_unique<acquisition::PureTone>(50.0L),
                                        std::make_unique<testing_support::PaceClock>(speed)));
    }
    // Runs one analysis tick by hand and turns its peak into hertz. PeakBin and HzPerBin are read
    // after the tick, so both belong to the same frame.
    double reading() {
        form->Timer2Timer();
        return p1::PeakBin * p1::HzPerBin;
    }
};

TEST_F(ScaleWindow, ACalibrationStaysTrueWhenThePaceMovesBothWays) {
    hangHum(1.0L);
    Create();
    reading();
    ASSERT_EQ(p1::PeakBin, 37);
    form->Button2Click();
    EXPECT_DOUBLE_EQ(reading(), 50.0);
    // The positions go up, down, up and down again, so an error left by one rescaling would carry
    // into the next. The tolerance is one bin because the peak is a whole bin number and the tone
    // rarely falls exactly on one.
    for (int position : {9, 4, 10, 7}) {
        form->ScrollBar4->SetPosition(position);
        const double hz = reading();
        EXPECT_NEAR(hz, 50.0, p1::HzPerBin) << "at position " << position;
    }
}

// The sixth line holds HzPerBin times 10000 and the seventh the rate it holds at. The clock runs
// twice as fast as that rate, so the first frame doubles 1.3514 to about 2.7028, which closing
// saves as 27028 beside the doubled rate.
TEST_F(ScaleWindow, ASavedCalibrationStaysTrueOnAFasterBusyWait) {
    WriteSettings("1\r\n1\r\n1\r\n3\r\n1\r\n13514\r\n2767.56756756757\r\n");
    hangHum(2.0L);
    Create();
    // Still exactly the saved value, because no frame has been measured yet.
    EXPECT_EQ(p1::ScaleRate, 2767.56756756757);
    const double hz = reading();
    EXPECT_NEAR(hz, 50.0, p1::HzPerBin);
    EXPECT_NEAR(p1::HzPerBin, 1.3514 * 2, 1e-3);
    form->FormClose();
    // Splitting at LF leaves an empty eighth piece after the last line end and keeps the CR on
    // each line, hence the "\r" below and the trimming before the number is parsed.
    const QList<QByteArray> lines = ReadSettingsBytes().split('\n');
    ASSERT_EQ(lines.size(), 8) << "seven lines, each ended by CR LF";
    EXPECT_EQ(lines[5], "27028\r");
    EXPECT_NEAR(lines[6].trimmed().toDouble(), 2 * 2767.5676, 0.1);
}

// Without a seventh line ScaleRate stays 0, meaning no reference. The first frame then supplies
// one, about 5535, and leaves the saved HzPerBin exactly as it was.
TEST_F(ScaleWindow, ASixLineFileTakesTheFirstFramesRateAsItsReference) {
    WriteSettings("1\r\n1\r\n1\r\n3\r\n1\r\n13514\r\n");
    hangHum(2.0L);
    Create();
    EXPECT_EQ(p1::ScaleRate, 0.0);
    reading();
    EXPECT_EQ(p1::HzPerBin, 1.3514) << "nothing to rescale from";
    EXPECT_NEAR(p1::ScaleRate, 2 * 2767.5676, 0.1);
}

// The unreadable rate is reported once and leaves ScaleRate at 0, as in a six-line file, while the
// sixth line still sets HzPerBin.
TEST_F(ScaleWindow, ABadRateLineIsToldAndTheOthersStillApply) {
    WriteSettings("1\r\n1\r\n1\r\n3\r\n1\r\n13514\r\nfast\r\n");
    Create();
    EXPECT_EQ(errors, std::vector<std::string>{"'fast' is not a valid floating point value"});
    EXPECT_EQ(p1::HzPerBin, 1.3514);
    EXPECT_EQ(p1::ScaleRate, 0.0);
}

} // namespace
} // namespace window_test
