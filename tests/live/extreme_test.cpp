// Ordinates at the ends of the 32-bit range, from a damaged colony file or a
// frame far beyond the picture: the tick ends at once and draws what the lines
// show inside the picture.
#include "live_fixture.h"

#include <QImage>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "ui/canvas.h"

namespace live_test {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr int kFrom = 201, kTo = 503; // right of the title and the labels

// Rows 0..240 of column x: which are `colour`.
std::string Column(const QImage& img, int x, QRgb colour) {
    std::string rows;
    for (int y = 0; y < img.height(); ++y)
        rows += img.pixel(x, y) == colour ? '#' : '.';
    return rows;
}

std::string Rows(int from, int to) { // '#' on rows from..to of 241
    std::string rows(241, '.');
    for (int y = from; y <= to; ++y)
        rows[static_cast<std::size_t>(y)] = '#';
    return rows;
}

class Extremes : public LiveWindow {
  protected:
    void SelectColony(const std::function<std::int32_t(int)>& bin) {
        std::ofstream out(PathOf("2.dat"), std::ios::binary);
        for (int b = 10; b <= 512; ++b)
            out << bin(b) << "\r\n";
        out.close();
        form->ScrollBar6->SetPosition(1); // so that moving to 2 loads it again
        form->ScrollBar6->SetPosition(2);
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
    const QImage& Picture() const { return form->Image1->Picture(); }
};

// The reference curve: a line from the top end of the range to the bottom one
// crosses the picture in its middle, so it shows wholly in its second column;
// one upwards wholly in its first. So does a line reaching 1e9 from 0.
TEST_F(Extremes, ReferenceCurveAtTheEndsOfTheRange) {
    SelectColony([](int b) { return b % 2 == 0 ? kMin : kMax; });
    Feed(FrameWithSpectrumOf([](int) { return 0.0L; })); // the blue line on row 236
    Tick();
    for (int x = kFrom; x <= kTo; ++x) {
        std::string green = x % 2 == 1 ? Rows(0, 240) : Rows(1, 0);
        green[236] = '.';
        ASSERT_EQ(Column(Picture(), x, ui::clGreen), green) << "column " << x;
        ASSERT_EQ(Column(Picture(), x, ui::clBlue), Rows(236, 236)) << "column " << x;
    }

    SelectColony([](int b) { return b == 300 ? 1000000000 : 0; });
    Tick();
    for (int x = kFrom; x <= kTo; ++x) {
        std::string green = x == 299 || x == 301 ? Rows(0, 240) : Rows(0, 0);
        green[236] = '.';
        if (x == 300) green[0] = '.';
        ASSERT_EQ(Column(Picture(), x, ui::clGreen), green) << "column " << x;
    }
}

// The live spectrum: a bin far above the picture is held at the top of the
// range, not wrapped round to a row below it.
TEST_F(Extremes, LiveSpectrumFarAboveThePicture) {
    Feed(FrameWithSpectrumOf([](int k) { return k % 2 == 0 ? 1e30L : 0.0L; }));
    Tick();
    for (int b = 10; b <= 512; ++b)
        ASSERT_EQ(p1::SpectrumY[b], b % 2 == 0 ? kMin : 236) << "bin " << b;
    for (int x = kFrom; x <= kTo; ++x) {
        ASSERT_EQ(Column(Picture(), x, ui::clBlue), x % 2 == 1 ? Rows(0, 236) : Rows(1, 0))
            << "column " << x;
        ASSERT_EQ(Column(Picture(), x, ui::clGreen), x % 2 == 1 ? Rows(1, 0) : Rows(0, 0))
            << "column " << x;
    }
    // The highest peak's label is held at the top of the picture.
    ASSERT_FALSE(p1::LastPeakLabels().empty());
    EXPECT_EQ(p1::LastPeakLabels().front().y, 2);
    EXPECT_EQ(p1::PeakY, kMin);
}

} // namespace
} // namespace live_test
