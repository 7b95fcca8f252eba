// The live tick's arithmetic on spectra given bin by bin, without a window or
// a transform: ordinates, peaks, labels and the Max text.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/live_spectrum.h"

namespace {

using analysis::LivePeak;
using analysis::PeakLabel;
using cplx::TComplex;

constexpr std::int32_t kH = 241;

using Spectrum = std::array<TComplex, 2048>;

// Every bin of the given modulus, its phase turning so that the modulus and
// not the real part is what counts.
Spectrum Uniform(long double m) {
    Spectrum s{};
    for (std::size_t b = 0; b < s.size(); ++b)
        s[b] = b % 2 == 0 ? TComplex{m, 0.0L} : TComplex{0.0L, -m};
    return s;
}

std::string Describe(const std::vector<PeakLabel>& labels) {
    std::ostringstream out;
    for (const auto& l : labels)
        out << '(' << l.x << ", " << l.y << ", \"" << l.text << "\") ";
    return out.str();
}

// The sum of the window is kept in a double, then scaled in extended and
// rounded halves to even.
TEST(LiveOrdinates, RoundAsTheTickDoes) {
    struct Case {
        long double modulus;
        double gain;
        std::int32_t width;
        std::int32_t y;
    } const cases[] = {
        {100.5L, 1.0, 1, 136},
        {101.5L, 1.0, 1, 134},
        {100.5L, 1.0, 3, 136},
        {101.5L, 1.0, 3, 134},
        {201.0L, 0.5, 1, 136},
        {203.0L, 0.5, 4, 134},
        {100.5L + 0x1p-45L, 1.0, 1, 135},
        {100.5L + 0x1p-50L, 1.0, 1, 136},
        {100.5L + 0x1p-45L, 1.0, 2, 135},
    };
    for (const Case& c : cases) {
        const Spectrum s = Uniform(c.modulus);
        const analysis::Ordinates y = analysis::LiveOrdinates(s.data(), c.width, c.gain, kH);
        for (int i = analysis::kFirstBin; i <= analysis::kLastBin; ++i)
            ASSERT_EQ(y[i], c.y) << "modulus " << static_cast<double>(c.modulus) << ", width "
                                 << c.width << ", bin " << i;
    }
}

// A single spike at bin 100 shows exactly at the outputs whose window holds it.
TEST(LiveOrdinates, EachWidthReadsItsTabledBins) {
    struct Case {
        std::int32_t width, first, last; // bins read, relative to the output bin
    } const cases[] = {{1, 0, 0},   {2, -1, 0},  {3, -1, 1},  {4, -1, 2},  {5, -2, 2},
                       {6, -3, 2},  {7, -3, 3},  {8, -3, 4},  {9, -4, 4},  {10, -5, 4},
                       {11, -5, 5}, {12, -5, 6}, {13, -6, 6}, {14, -7, 6}, {15, -7, 7},
                       {16, -7, 8}, {17, -8, 8}, {18, -9, 8}, {19, -9, 9}, {20, -9, 10}};
    for (const Case& c : cases) {
        Spectrum s{};
        s[100] = TComplex{100.0L * c.width, 0.0L};
        const analysis::Ordinates y = analysis::LiveOrdinates(s.data(), c.width, 1.0, kH);
        for (int i = analysis::kFirstBin; i <= analysis::kLastBin; ++i) {
            const bool inWindow = i + c.first <= 100 && 100 <= i + c.last;
            ASSERT_EQ(y[i], inWindow ? 136 : 236) << "width " << c.width << ", bin " << i;
        }
    }
}

// A flat spectrum: the first bins the rules let through are the peaks,
// whatever bin the last tick left.
TEST(LivePeaksOfAFlatSpectrum, AreTheFirstBinsTheRulesAllow) {
    analysis::Ordinates flat{};
    flat.fill(236);
    for (const std::int32_t width : {1, 2, 7, 20})
        for (const std::int32_t previous : {0, 37, 300}) {
            const analysis::LivePeaks peaks = analysis::FindPeaks(flat, width, kH, previous);
            EXPECT_EQ(peaks.first, (LivePeak{236, 10})) << width << " " << previous;
            EXPECT_EQ(peaks.second, (LivePeak{236, 21})) << width << " " << previous;
            EXPECT_EQ(peaks.third, (LivePeak{236, 32 + width})) << width << " " << previous;
        }
}

// A spectrum rising to its last bin has no second or third peak; the previous
// tick's maximum, carried along at the bottom, gets no label.
TEST(LivePeaksOfARisingSpectrum, LabelOnlyTheMaximum) {
    analysis::Ordinates y{};
    for (int i = analysis::kFirstBin; i <= analysis::kLastBin; ++i)
        y[i] = 245 - i;
    for (const std::int32_t previous : {0, 512}) {
        const analysis::LivePeaks peaks = analysis::FindPeaks(y, 1, kH, previous);
        EXPECT_EQ(peaks.first, (LivePeak{-267, 512}));
        const std::vector<PeakLabel> want{{514, 2, "512"}};
        EXPECT_EQ(analysis::LabelPeaks(peaks, kH, 1.0), want) << previous;
    }
    EXPECT_TRUE(analysis::LabelPeaks({{kH, 300}, {kH, 0}, {kH, 0}}, kH, 1.0).empty());
}

// Label position and text: IMax keeps the label at row 2 or lower, the
// frequency is bin x HzPerBin to the nearest (halves to even), and four-digit
// frequencies are shown whole.
TEST(LivePeakLabels, PositionAndText) {
    struct Case {
        LivePeak peak;
        double hzPerBin;
        PeakLabel label;
        const char* max;
    } const cases[] = {
        {{100, 30}, 1.0, {32, 80, " 30"}, "Max: 30 Hz."},
        {{22, 30}, 1.0, {32, 2, " 30"}, "Max: 30 Hz."},
        {{-64, 30}, 1.0, {32, 2, " 30"}, "Max: 30 Hz."},
        {{100, 400}, 2.5, {402, 80, "1000"}, "Max: 1E3 Hz."},
        {{100, 400}, 3.085, {402, 80, "1234"}, "Max: 1.23E3 Hz."},
        {{100, 29}, 2.5, {31, 80, " 72"}, "Max: 72.5 Hz."},
        {{100, 31}, 2.5, {33, 80, " 78"}, "Max: 77.5 Hz."},
    };
    for (const Case& c : cases) {
        const std::vector<PeakLabel> got =
            analysis::LabelPeaks({c.peak, {kH, 0}, {kH, 0}}, kH, c.hzPerBin);
        const std::vector<PeakLabel> want{c.label};
        EXPECT_EQ(got, want) << Describe(got);
        EXPECT_EQ(analysis::MaxText(c.peak.bin, c.hzPerBin), c.max);
    }
}

// The whole tick: spikes on an empty background, each peak labelled in order.
TEST(LiveSpectrum, ComputesOrdinatesPeaksAndLabelsTogether) {
    Spectrum s{};
    s[100] = TComplex{200.0L, 0.0L};
    s[111] = TComplex{0.0L, 150.0L};
    s[200] = TComplex{-100.0L, 0.0L};
    const analysis::LiveSpectrum live =
        analysis::ComputeLiveSpectrum(s.data(), {1, 1.0, kH, 1.0}, 0);
    EXPECT_EQ(live.y[100], 36);
    EXPECT_EQ(live.y[111], 86);
    EXPECT_EQ(live.y[200], 136);
    EXPECT_EQ(live.y[150], 236);
    EXPECT_EQ(live.peaks.first, (LivePeak{36, 100}));
    const std::vector<PeakLabel> want{{102, 16, "100"}, {113, 66, "111"}, {202, 116, "200"}};
    EXPECT_EQ(live.labels, want) << Describe(live.labels);
}

} // namespace
