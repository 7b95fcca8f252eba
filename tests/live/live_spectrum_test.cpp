// One live-spectrum tick: ordinates, smoothing window, peaks, labels, Edit1,
// the picture, and the 50 Hz calibration.
#include "live_fixture.h"

#include <QColor>
#include <QTest>

#include <cmath>
#include <sstream>

#include "acquisition/converter.h"
#include "acquisition/pacing.h"
#include "acquisition/signal_sources.h"
#include "runtime/runtime.h"
#include "support/case_names.h"
#include "support/fixed_interval_clock.h"

namespace live_test {
namespace {

using analysis::PeakLabel;

constexpr std::int32_t kH = 241;

std::string Describe(const std::vector<PeakLabel>& labels) {
    std::ostringstream out;
    for (const auto& l : labels)
        out << '(' << l.x << ", " << l.y << ", \"" << l.text << "\") ";
    return out.str();
}

Frame ConstantFrame(long double volts) {
    Frame f{};
    for (auto& z : f)
        z = cplx::TComplex{volts, 0.0L};
    return f;
}

using LiveTick = LiveWindow;

// A constant input has no spectrum from bin 1 on: every ordinate is H - 5 and
// the peaks are the first bins that the rules let through, whatever the last
// tick left in PeakBin.
struct FlatCase {
    int smoothWidth;
    std::int32_t peakBinBefore;
};

class FlatSpectrum : public LiveWindow, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(FlatSpectrum, OrdinatesAndPeaksAreFixed) {
    const FlatCase c = GetParam();
    Feed(ConstantFrame(2.5L)); // a large bin 0, which no window may reach
    p1::PeakBin = c.peakBinBefore;
    Tick(c.smoothWidth);

    for (int i = 10; i <= 512; ++i)
        ASSERT_EQ(p1::SpectrumY[i], 236) << "bin " << i;
    const std::int32_t third = 32 + c.smoothWidth;
    const std::vector<PeakLabel> want{
        {12, 216, " 10"}, {23, 216, " 21"}, {third + 2, 216, analysis::FrequencyLabel(third)}};
    EXPECT_EQ(p1::LastPeakLabels(), want) << Describe(p1::LastPeakLabels());
    EXPECT_EQ(p1::PeakBin, 10);
    EXPECT_EQ(p1::PeakY, 236);
    EXPECT_EQ(p1::SmoothWidth, c.smoothWidth);
    EXPECT_EQ(form->Edit1->Text(), "Max: 10 Hz.");
}

INSTANTIATE_TEST_SUITE_P(Widths, FlatSpectrum,
                         ::testing::Values(FlatCase{1, 0}, FlatCase{2, 0}, FlatCase{7, 0},
                                           FlatCase{20, 0}, FlatCase{1, 300}, FlatCase{20, 300},
                                           FlatCase{5, 37}),
                         [](const auto& info) {
                             return std::string("width") + std::to_string(info.param.smoothWidth) +
                                    "_peakBinBefore" + std::to_string(info.param.peakBinBefore);
                         });

// The same flat spectrum through the real capture: a constant converter code.
TEST_F(LiveTick, ConstantConverterInputGivesTheFlatSpectrum) {
    form->ScrollBar4->SetPosition(10); // SampleDelay 0
    const long before = com1->samples;
    Tick(20);
    EXPECT_EQ(com1->samples - before, 2048);
    for (int i = 10; i <= 512; ++i)
        ASSERT_EQ(p1::SpectrumY[i], 236) << "bin " << i;
    ASSERT_EQ(p1::LastPeakLabels().size(), 3u);
    EXPECT_EQ(p1::LastPeakLabels()[2].x, 54);
}

// Which bins feed output bin i, per smoothing width: a single spike at bin 100
// shows up exactly at the outputs whose window holds it.
struct WindowCase {
    int smoothWidth;
    int first; // first bin read, relative to i
    int last;  // last bin read, relative to i
};

class SmoothingWindow : public LiveWindow, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SmoothingWindow, ReadsTheTabledBins) {
    const WindowCase c = GetParam();
    constexpr int kSpike = 100;
    Feed(FrameWithSpectrum({{kSpike, 100.0L * c.smoothWidth}}));
    Tick(c.smoothWidth);

    EXPECT_EQ(analysis::HalfWidthFor(c.smoothWidth), 1 - c.first);
    for (int i = 10; i <= 512; ++i) {
        const bool inWindow = i + c.first <= kSpike && kSpike <= i + c.last;
        ASSERT_EQ(p1::SpectrumY[i], inWindow ? 136 : 236) << "bin " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllWidths, SmoothingWindow,
    ::testing::Values(WindowCase{1, 0, 0}, WindowCase{2, -1, 0}, WindowCase{3, -1, 1},
                      WindowCase{4, -1, 2}, WindowCase{5, -2, 2}, WindowCase{6, -3, 2},
                      WindowCase{7, -3, 3}, WindowCase{8, -3, 4}, WindowCase{9, -4, 4},
                      WindowCase{10, -5, 4}, WindowCase{11, -5, 5}, WindowCase{12, -5, 6},
                      WindowCase{13, -6, 6}, WindowCase{14, -7, 6}, WindowCase{15, -7, 7},
                      WindowCase{16, -7, 8}, WindowCase{17, -8, 8}, WindowCase{18, -9, 8},
                      WindowCase{19, -9, 9}, WindowCase{20, -9, 10}),
    [](const auto& info) { return std::string("width") + std::to_string(info.param.smoothWidth); });

// Ordinates scale with OutputGain and are stored as they are above the picture.
TEST_F(LiveTick, OrdinatesFollowGainAndMayLeaveThePicture) {
    Feed(FrameWithSpectrum({{100, 100.0L}, {200, 300.0L}, {300, 38.0L}}));
    struct {
        int gainBar; // OutputGain = position / 50
        std::int32_t y100, y200, y300;
    } const cases[] = {{50, 136, -64, 198}, {25, 186, 86, 217}, {100, 36, -364, 160}};
    for (const auto& c : cases) {
        form->ScrollBar3->SetPosition(c.gainBar);
        Tick(1);
        EXPECT_EQ(p1::SpectrumY[100], c.y100) << "gain bar " << c.gainBar;
        EXPECT_EQ(p1::SpectrumY[200], c.y200) << "gain bar " << c.gainBar;
        EXPECT_EQ(p1::SpectrumY[300], c.y300) << "gain bar " << c.gainBar;
        EXPECT_EQ(p1::SpectrumY[400], 236);
    }
}

// An impulse at sample 0 transforms exactly into the same modulus in every
// bin, so the rounding of the ordinate can be checked bit for bit: the sum is
// kept in a double, then scaled in extended and rounded halves to even.
struct ExactCase {
    const char* name;
    long double modulus;
    int gainBar;
    int smoothWidth;
    std::int32_t y;
};

class ExactOrdinates : public LiveWindow, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactOrdinates, RoundAsSpecified) {
    const ExactCase c = GetParam();
    Frame f{};
    f[0] = cplx::TComplex{c.modulus, 0.0L};
    Feed(f);
    form->ScrollBar3->SetPosition(c.gainBar);
    Tick(c.smoothWidth);
    for (int i = 10; i <= 512; ++i)
        ASSERT_EQ(p1::SpectrumY[i], c.y) << "bin " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Moduli, ExactOrdinates,
    ::testing::Values(ExactCase{"HalfDownToEven", 100.5L, 50, 1, 136}, // 100.5 -> 100
                      ExactCase{"HalfUpToEven", 101.5L, 50, 1, 134},   // 101.5 -> 102
                      ExactCase{"SumOfThreeDown", 100.5L, 50, 3, 136}, // 301.5 / 3
                      ExactCase{"SumOfThreeUp", 101.5L, 50, 3,
                                134}, // 304.5 x 1 / 3, not 304.5 x (1 / 3)
                      ExactCase{"HalfGain", 201.0L, 25, 1, 136},          // 201 x 0.5 = 100.5
                      ExactCase{"HalfGainSumOfFour", 203.0L, 25, 4, 134}, // 812 x 0.5 / 4 = 101.5
                      ExactCase{"AboveHalfInADouble", 100.5L + 0x1p-45L, 50, 1,
                                135}, // a double holds it, a float not
                      ExactCase{"AboveHalfBelowADouble", 100.5L + 0x1p-50L, 50, 1,
                                136}, // below a double's precision
                      ExactCase{"AboveHalfSumOfTwo", 100.5L + 0x1p-45L, 50, 2, 135}),
    testing_support::CaseName{});

// Spectra of spikes on an empty background, smoothing 1 (D = 11), each aimed
// at one boundary of the peak rules. The empty bins form the first peaks at
// 10, 21 and 33 before any spike comes.
struct PeakCase {
    const char* name;
    std::map<int, long double> spikes;
    std::vector<PeakLabel> labels;
};

class PeakRules : public LiveWindow, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(PeakRules, LabelTheExpectedPeaks) {
    Feed(FrameWithSpectrum(GetParam().spikes));
    Tick(1);
    EXPECT_EQ(p1::LastPeakLabels(), GetParam().labels) << Describe(p1::LastPeakLabels());
}

INSTANTIATE_TEST_SUITE_P(Spikes, PeakRules,
                         ::testing::Values(
                             // Second peak 11 bins from the first is enough (10, not D), and a
                             // third far from both fills the last place.
                             PeakCase{"SecondAtDistance11",
                                      {{100, 200}, {111, 150}, {200, 100}},
                                      {{102, 16, "100"}, {113, 66, "111"}, {202, 116, "200"}}},
                             // 10 bins from peak 1 is too close for the second place; bin 200 takes
                             // it and pushes bin 10's peak down to third.
                             PeakCase{"SecondAtDistance10Refused",
                                      {{100, 200}, {110, 150}, {200, 100}},
                                      {{102, 16, "100"}, {202, 116, "200"}, {12, 216, " 10"}}},
                             // A third peak needs more than D = 11 bins from peak 2.
                             PeakCase{"ThirdAtDistanceD",
                                      {{100, 200}, {150, 150}, {161, 100}},
                                      {{102, 16, "100"}, {152, 66, "150"}, {12, 216, " 10"}}},
                             PeakCase{"ThirdBeyondD",
                                      {{100, 200}, {150, 150}, {162, 100}},
                                      {{102, 16, "100"}, {152, 66, "150"}, {164, 116, "162"}}},
                             // A higher maximum D bins away moves peak 1 along its hill ...
                             PeakCase{"NewMaximumWithinD",
                                      {{100, 150}, {111, 200}},
                                      {{113, 16, "111"}, {12, 216, " 10"}, {23, 216, " 21"}}},
                             // ... one bin farther it pushes the old maximum to second place.
                             PeakCase{"NewMaximumBeyondD",
                                      {{100, 150}, {112, 200}},
                                      {{114, 16, "112"}, {102, 66, "100"}, {12, 216, " 10"}}},
                             // An equal height is not a new maximum: it becomes the second peak.
                             PeakCase{"EqualHeightIsNoNewMaximum",
                                      {{100, 200}, {200, 200}},
                                      {{102, 16, "100"}, {202, 16, "200"}, {12, 216, " 10"}}}),
                         testing_support::CaseName{});

// Label position and text: IMax keeps the label at row 2 or lower, the
// frequency is bin x HzPerBin to the nearest (halves to even), and four-digit
// frequencies are shown whole.
struct LabelCase {
    const char* name;
    int bin;
    long double modulus;
    double hzPerBin;
    PeakLabel label;
    const char* edit1;
};

class PeakLabels : public LiveWindow, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PeakLabels, PositionTextAndEdit1) {
    const LabelCase c = GetParam();
    p1::HzPerBin = c.hzPerBin;
    Feed(FrameWithSpectrum({{c.bin, c.modulus}}));
    Tick(1);
    ASSERT_FALSE(p1::LastPeakLabels().empty());
    EXPECT_EQ(p1::LastPeakLabels().front(), c.label) << Describe(p1::LastPeakLabels());
    EXPECT_EQ(form->Edit1->Text(), c.edit1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLabels,
    ::testing::Values(
        LabelCase{"AbovePeak", 30, 136, 1.0, {32, 80, " 30"}, "Max: 30 Hz."},
        LabelCase{"NearTopKeptAtRow2", 30, 214, 1.0, {32, 2, " 30"}, "Max: 30 Hz."},
        LabelCase{"AtTopKeptAtRow2", 30, 226, 1.0, {32, 2, " 30"}, "Max: 30 Hz."},
        LabelCase{"AboveTopKeptAtRow2", 30, 300, 1.0, {32, 2, " 30"}, "Max: 30 Hz."},
        LabelCase{"Exactly1000Hz", 400, 136, 2.5, {402, 80, "1000"}, "Max: 1E3 Hz."},
        LabelCase{"FourDigits", 400, 136, 3.085, {402, 80, "1234"}, "Max: 1.23E3 Hz."},
        LabelCase{"HalfHertzDownToEven", 29, 136, 2.5, {31, 80, " 72"}, "Max: 72.5 Hz."},
        LabelCase{"HalfHertzUpToEven", 31, 136, 2.5, {33, 80, " 78"}, "Max: 77.5 Hz."},
        LabelCase{"QuarterHertzBins", 480, 136, 0.25, {482, 80, "120"}, "Max: 120 Hz."}),
    testing_support::CaseName{});

// A spectrum rising to its last bin has no second or third peak, so only peak
// 1 is labelled: on the first tick (PeakBin 0) and on the next one, where
// rule 1 carries the previous maximum along at ordinate H.
TEST_F(LiveTick, RisingSpectrumLabelsOnlyItsMaximum) {
    Feed(FrameWithSpectrumOf([](int k) { return k > 9 ? static_cast<long double>(k - 9) : 0.0L; }));
    ASSERT_EQ(p1::PeakBin, 0);
    for (int tick = 1; tick <= 2; ++tick) {
        Tick(1);
        for (int i = 10; i <= 512; ++i)
            ASSERT_EQ(p1::SpectrumY[i], 245 - i) << "bin " << i;
        const std::vector<PeakLabel> want{{514, 2, "512"}};
        EXPECT_EQ(p1::LastPeakLabels(), want) << "tick " << tick;
        EXPECT_EQ(p1::PeakBin, 512);
        EXPECT_EQ(p1::PeakY, -267);
        EXPECT_EQ(form->Edit1->Text(), "Max: 512 Hz.");
    }
}

// The tick computed without a window, from the frame the window transformed,
// is the window's own: ordinates, peak 1 and the labels.
TEST_F(LiveTick, IsWhatTheWindowFreeComputationGives) {
    Feed(FrameWithSpectrumOf([](int k) { return 40.0L + 30.0L * std::sin(k / 7.0L) + k % 5; }));
    p1::HzPerBin = 1.3514;
    form->ScrollBar3->SetPosition(65);
    for (const int width : {1, 6, 20}) {
        const std::int32_t before = p1::PeakBin;
        Tick(width);
        const analysis::LiveSpectrum live = analysis::ComputeLiveSpectrum(
            Fourier::FrameBuf, {width, p1::OutputGain, kH, p1::HzPerBin}, before);
        for (int i = 10; i <= 512; ++i)
            ASSERT_EQ(live.y[i], p1::SpectrumY[i]) << "width " << width << ", bin " << i;
        EXPECT_EQ(live.peaks.first, (analysis::LivePeak{p1::PeakY, p1::PeakBin})) << width;
        EXPECT_EQ(live.labels, p1::LastPeakLabels()) << Describe(live.labels);
    }
}

TEST_F(LiveTick, Edit1UsesTheLocaleSeparator) {
    const char old = rt::DecimalSeparator();
    rt::SetDecimalSeparator(',');
    p1::HzPerBin = 2.5;
    Feed(FrameWithSpectrum({{29, 136}}));
    Tick(1);
    rt::SetDecimalSeparator(old);
    EXPECT_EQ(form->Edit1->Text(), "Max: 72,5 Hz.");
}

// The picture after a tick over a dirty bitmap: erased columns, the green
// reference, the blue curve on top, the title, a label; then the pens.
TEST_F(LiveTick, DrawsOverErasedColumns) {
    Feed(ConstantFrame(1.0L));
    // Under the title's rows up to bin 249, then lower, with one step down at 300.
    for (int i = 10; i <= 512; ++i)
        p1::RefCurve[i] = i < 250 ? 20 : 100;
    p1::RefCurve[300] = 120;
    Tick(1); // paints the backgrounds
    QImage& pic = form->Image1->Picture();
    pic.fill(ui::clBlack);
    Tick(1);

    auto at = [&](int x, int y) { return pic.pixel(x, y) & 0xFFFFFFu; };
    auto rgb = [](QRgb c) { return c & 0xFFFFFFu; };
    for (int y = 0; y < kH; ++y) {
        ASSERT_EQ(at(5, y), rgb(ui::clWhite)) << "erased column 5, row " << y;
        ASSERT_EQ(at(9, y), rgb(ui::clWhite)) << "column 9 holds no stroke, row " << y;
        if (y != 100 && y != 236) {
            ASSERT_EQ(at(400, y), rgb(ui::clWhite)) << "row " << y;
        }
    }
    EXPECT_EQ(at(400, 100), rgb(ui::clGreen));
    EXPECT_EQ(at(400, 236), rgb(ui::clBlue));
    EXPECT_EQ(at(505 - 1, 236), rgb(ui::clBlue));
    EXPECT_NE(at(100, 20), rgb(ui::clGreen)) << "the title is redrawn over the sweep to bin 199";
    EXPECT_EQ(at(220, 20), rgb(ui::clGreen)) << "bins from 200 on are drawn over the title";
    // The green step from 100 down to 120 at column 299..300 and back.
    EXPECT_EQ(at(299, 100), rgb(ui::clGreen));
    EXPECT_EQ(at(300, 120), rgb(ui::clGreen));

    auto countIn = [&](QRect r, auto pred) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (pred(QColor(pic.pixel(x, y)))) ++n;
        return n;
    };
    const int navy = countIn(QRect(10, 10, 200, 24), [](QColor c) {
        return c.blue() > 60 && c.red() < 100 && c.green() < 100;
    });
    EXPECT_GT(navy, 20) << "the title";
    const PeakLabel first = p1::LastPeakLabels().at(0);
    const int red = countIn(QRect(first.x, first.y, 20, 10), [](QColor c) {
        return c.red() > 150 && c.green() < 120 && c.blue() < 120;
    });
    EXPECT_GT(red, 3) << "the label of peak 1";
    EXPECT_EQ(countIn(QRect(first.x, first.y + 10, 20, 5), [](QColor c) { return c != Qt::white; }),
              0)
        << "nothing below the label box but white";

    EXPECT_EQ(form->SpectrumCanvas->Pen.Color, ui::clWhite);
    EXPECT_EQ(form->WaveCanvas->Pen.Color, ui::clGreen);
    EXPECT_EQ(form->SpectrumCanvas->Font.Color, ui::clBlack);
}

TEST_F(LiveTick, PaintsTheBackgroundsOnlyWhenNotYetPainted) {
    Feed(ConstantFrame(1.0L));
    ASSERT_FALSE(p1::BackgroundsPainted);
    QImage& wave = form->PaintBox1->Picture();
    wave.fill(ui::clMaroon);
    Tick(1);
    EXPECT_TRUE(p1::BackgroundsPainted);
    EXPECT_EQ(wave.pixel(100, 100) & 0xFFFFFFu, ui::clGreen & 0xFFFFFFu);
    EXPECT_EQ(wave.pixel(0, 0) & 0xFFFFFFu, ui::clBlack & 0xFFFFFFu) << "border";
    wave.fill(ui::clMaroon);
    Tick(1);
    EXPECT_EQ(wave.pixel(100, 100) & 0xFFFFFFu, ui::clMaroon & 0xFFFFFFu);
}

// Calibration: HzPerBin := 50 / PeakBin in extended, stored as a double.
TEST_F(LiveTick, CalibrationUsesThePeakBin) {
    struct {
        std::int32_t peakBin;
        double before, after;
    } const cases[] = {{47, 1.0, static_cast<double>(50.0L / 47.0L)},
                       {40, 1.0, 1.25},
                       {0, 1.3514, 1.3514},
                       {0, 1.0, 1.0}};
    for (const auto& c : cases) {
        p1::PeakBin = c.peakBin;
        p1::HzPerBin = c.before;
        form->Button2Click();
        EXPECT_EQ(p1::HzPerBin, c.after) << "PeakBin " << c.peakBin;
        EXPECT_EQ(p1::PeakBin, c.peakBin);
    }
}

TEST_F(LiveTick, CalibratedHumReadsFiftyHertzFromTheNextTick) {
    Feed(FrameWithSpectrum({{37, 150}, {300, 60}}));
    Tick(1);
    ASSERT_EQ(p1::PeakBin, 37);
    const std::string before = form->Edit1->Text();
    form->Button2->Click();
    EXPECT_EQ(p1::HzPerBin, static_cast<double>(50.0L / 37.0L));
    EXPECT_EQ(form->Edit1->Text(), before) << "nothing is redrawn by the calibration";
    Tick(1);
    EXPECT_EQ(form->Edit1->Text(), "Max: 50 Hz.");
    ASSERT_FALSE(p1::LastPeakLabels().empty());
    EXPECT_EQ(p1::LastPeakLabels().front().text, " 50");
}

// The simulated hive sampled at the default rate: one calibration makes the
// mains hum read 50 Hz, and the colony's peaks then lie between 100 and 600 Hz.
TEST_F(LiveTick, CalibratedHiveShowsHumAndColonyPeaks) {
    acquisition::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                    std::make_unique<acquisition::SyntheticHive>(1),
                                    std::make_unique<testing_support::FixedIntervalClock>(
                                        1.0L / acquisition::kDefaultRateHz)));
    form->PortReopen();
    form->ScrollBar4->SetPosition(10); // no wait: the clock sets the rate
    Tick(1);
    EXPECT_EQ(p1::PeakBin, 37);
    form->Button2Click();
    Tick(1);
    EXPECT_EQ(form->Edit1->Text(), "Max: 50 Hz.");
    const auto& labels = p1::LastPeakLabels();
    ASSERT_EQ(labels.size(), 3u) << Describe(labels);
    EXPECT_EQ(labels[0].text, " 50");
    for (std::size_t k = 1; k < 3; ++k) {
        const int hz = std::stoi(labels[k].text);
        EXPECT_GE(hz, 100) << Describe(labels);
        EXPECT_LE(hz, 600) << Describe(labels);
    }
}

} // namespace
} // namespace live_test

namespace live_test {
namespace {

// Once "KONEC" has closed the window no tick may start: one would hold the
// ending program for a whole capture after the window has gone.
TEST_F(LiveWindow, NoTickRunsAfterTheWindowHasClosed) {
    int captures = 0;
    p1::seams::LiveCapture.Replace([&captures] { ++captures; });
    form->show();
    form->Button3->Click(); // the live spectrum, every 1000 ms
    form->Button6->Click(); // KONEC
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(form->isVisible());
    QTest::qWait(1300);
    EXPECT_EQ(captures, 0);
}

} // namespace
} // namespace live_test
