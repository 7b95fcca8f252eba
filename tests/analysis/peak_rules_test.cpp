// The three-peak rules bin by bin, at the edges of their strict comparisons
// and distances.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "analysis/live_spectrum.h"
#include "support/case_names.h"

namespace {

using analysis::LivePeak;

struct State {
    LivePeak first, second, third;
};

std::string Show(const State& s) {
    std::ostringstream out;
    for (const LivePeak* p : {&s.first, &s.second, &s.third})
        out << (p == &s.first ? "" : " ") << '(' << p->y << ", " << p->bin << ')';
    return out.str();
}

struct RuleCase {
    const char* name;
    State before;
    std::int32_t y, i, D;
    State after;
};

class PeakUpdate : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PeakUpdate, AppliesTheFirstRuleThatHolds) {
    const RuleCase& c = GetParam();
    analysis::LivePeaks peaks{c.before.first, c.before.second, c.before.third};
    analysis::UpdatePeaks(c.y, c.i, c.D, peaks);
    const State got{peaks.first, peaks.second, peaks.third};
    EXPECT_TRUE(got.first == c.after.first && got.second == c.after.second &&
                got.third == c.after.third)
        << "got " << Show(got) << ", want " << Show(c.after);
}

// Peak 1 at bin 50, peak 2 at bin 80, peak 3 at bin 120 unless a case says otherwise.
constexpr State kThree{{100, 50}, {150, 80}, {200, 120}};

INSTANTIATE_TEST_SUITE_P(
    Rules, PeakUpdate,
    ::testing::Values(
        // Rule 1: a new maximum; it pushes the others down only beyond D.
        RuleCase{"NewMaximumNear", kThree, 90, 60, 11, {{90, 60}, {150, 80}, {200, 120}}},
        RuleCase{"NewMaximumAtD", kThree, 90, 61, 11, {{90, 61}, {150, 80}, {200, 120}}},
        RuleCase{"NewMaximumBeyondD", kThree, 90, 62, 11, {{90, 62}, {100, 50}, {150, 80}}},
        RuleCase{
            "NewMaximumBeyondDToTheLeft", kThree, 90, 38, 11, {{90, 38}, {100, 50}, {150, 80}}},
        RuleCase{"NewMaximumWithinLargerD", kThree, 90, 70, 30, {{90, 70}, {150, 80}, {200, 120}}},
        // Rule 2: needs only 10 bins from peak 1, whatever D is.
        RuleCase{"EqualToPeak1IsRule2", kThree, 100, 200, 11, {{100, 50}, {100, 200}, {150, 80}}},
        RuleCase{"SecondAt10Refused", kThree, 120, 60, 11, kThree},
        RuleCase{"SecondAt11WithinD", kThree, 120, 61, 20, {{100, 50}, {120, 61}, {200, 120}}},
        RuleCase{
            "SecondNearPeak2ReplacesIt", kThree, 120, 91, 11, {{100, 50}, {120, 91}, {200, 120}}},
        RuleCase{
            "SecondFarFromPeak2PushesIt", kThree, 120, 92, 11, {{100, 50}, {120, 92}, {150, 80}}},
        RuleCase{"SecondLeftOfPeak1", kThree, 120, 39, 11, {{100, 50}, {120, 39}, {150, 80}}},
        // Rule 3: more than D from both others, and strictly higher than peak 3.
        RuleCase{"EqualToPeak2IsRule3", kThree, 150, 150, 11, {{100, 50}, {150, 80}, {150, 150}}},
        RuleCase{"ThirdAtDFromPeak1", {{100, 50}, {150, 80}, {200, 120}}, 180, 39, 11, kThree},
        RuleCase{"ThirdAtDFromPeak2", kThree, 180, 91, 11, kThree},
        RuleCase{"ThirdBeyondBoth", kThree, 180, 92, 11, {{100, 50}, {150, 80}, {180, 92}}},
        RuleCase{"ThirdNeedsLargerD", kThree, 180, 100, 20, kThree},
        RuleCase{"EqualToPeak3IsNothing", kThree, 200, 300, 11, kThree},
        RuleCase{"LowerThanAllIsNothing", kThree, 230, 300, 11, kThree},
        // The start of a tick: H = 241, peaks 2 and 3 without a bin.
        RuleCase{"FirstBinAfterStartUp",
                 {{241, 0}, {241, 0}, {241, 0}},
                 236,
                 10,
                 11,
                 {{236, 10}, {241, 0}, {241, 0}}},
        RuleCase{"FirstBinAfterAFarPeak",
                 {{241, 300}, {241, 0}, {241, 0}},
                 236,
                 10,
                 11,
                 {{236, 10}, {241, 300}, {241, 0}}},
        RuleCase{"SecondWhilePeak2HasNoBin",
                 {{236, 10}, {241, 0}, {241, 0}},
                 236,
                 21,
                 11,
                 {{236, 10}, {236, 21}, {241, 0}}}),
    testing_support::CaseName{});

TEST(HalfWidth, HalvesGoToTheEvenNeighbour) {
    const std::int32_t want[21] = {0, 1, 2, 2, 2, 3, 4, 4,  4,  5, 6,
                                   6, 6, 7, 8, 8, 8, 9, 10, 10, 10};
    for (std::int32_t w = 1; w <= 20; ++w)
        EXPECT_EQ(analysis::HalfWidthFor(w), want[w]) << "SmoothWidth " << w;
}

// Three places, as IntToFixed gives them, below 1000 Hz (a negative
// frequency from a hand-edited calibration too); the whole number from there on.
TEST(FrequencyLabel, WidenedOnlyFrom1000Hz) {
    const struct {
        std::int32_t hz;
        const char* text;
    } cases[] = {
        {0, "  0"},
        {50, " 50"},
        {999, "999"},
        {1000, "1000"},
        {21474, "21474"},
        {2147483647, "2147483647"},
        {-5, " -5"},
        {-99, "-99"},
        {-100, "-10"},
        {-1000, "-10"},
        {-2147483647 - 1, "-21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(analysis::FrequencyLabel(c.hz), c.text) << c.hz;
}

} // namespace
