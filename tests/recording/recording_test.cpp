// One recording tick in the window: the frames it announces, captures, draws
// and sums, the averaged fit drawn over them, and the activity switches
// around it.
#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "analyzer/recording.h"
#include "numerics/cplx.h"
#include "numerics/fourier.h"
#include "recording_fixture.h"

namespace {

using cplx::TComplex;
using recording_test::RecordingWindow;
using recording_test::ShowsAt;
using recording_test::TextBox;
using recording_test::TitleBox;

using FrameSpectrum = std::function<TComplex(int)>;

TComplex Silent(int) {
    return {0.0L, 0.0L};
}

// A spectrum of the given magnitudes, the phase turning from bin to bin so
// that val() has to take the modulus, not the real part.
FrameSpectrum Magnitudes(std::function<int(int)> m) {
    return [m = std::move(m)](int b) -> TComplex {
        const auto v = static_cast<long double>(m(b));
        switch (b % 3) {
        case 0:
            return {v, 0.0L};
        case 1:
            return {0.0L, -v};
        default:
            return {-v, 0.0L};
        }
    };
}

using Recording = RecordingWindow;

TEST_F(Recording, ConstantInputDrawsFlatLinesAlongTheBaseAndNoLabel) {
    Record(2);
    EXPECT_EQ(com1->samples, 2 * 2048);
    for (int i = 1; i <= 512; ++i)
        ASSERT_EQ(Fourier::SpectrumSum[i], 0.0) << i;
    for (int j = 1; j <= 125; ++j) {
        ASSERT_EQ(Fourier::FitX[j], j);
        ASSERT_EQ(Fourier::FitY[j], 0.0) << j;
    }
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(Fourier::FitCoef[k], 0.0) << k;
    EXPECT_EQ(Fourier::FitValue, 0.0);

    // The black curve covers the red line along rows 235 and 236 from column 2
    // to 499; the red line shows beyond it up to the picture's edge.
    const QImage& img = Spectrum();
    const QRect title = TitleBox();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (title.contains(x, y)) continue;
            QRgb want = ui::clWhite;
            if (x >= 2 && x <= 499 && (y == 235 || y == 236))
                want = ui::clBlack;
            else if (x >= 500 && y == 236)
                want = ui::clRed;
            ASSERT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
    EXPECT_TRUE(
        ShowsAt(img, 10, 10, TextBox(QStringLiteral("Frekvenční spektrum "), ui::clNavy, 24)));
}

TEST_F(Recording, LeavesTheStateEveryRecordingEndsWith) {
    p1::PeakBin = 47;
    form->Edit1->SetText("Max: 47 Hz.");
    com1->calls.clear();
    ASSERT_TRUE(form->Timer1->Enabled());
    ASSERT_FALSE(form->Timer3->Enabled());
    Record(1);
    // The recording keeps its own timer running, whoever called it.
    EXPECT_TRUE(form->Timer3->Enabled());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_EQ(p1::PeakBin, 0);
    EXPECT_EQ(form->Edit1->Text(), "Max: 0 Hz.");
    ASSERT_FALSE(com1->calls.empty());
    EXPECT_EQ(com1->calls.front(), "TXD 1");
    EXPECT_EQ(form->SpectrumCanvas->Pen.Color, ui::clWhite);
    EXPECT_EQ(form->SpectrumCanvas->Pen.Width, 1);
    EXPECT_EQ(form->WaveCanvas->Pen.Color, ui::clGreen);
    EXPECT_TRUE(p1::BackgroundsPainted);
    // The calibration finds no peak to take for 50 Hz.
    form->Button2Click();
    EXPECT_EQ(p1::HzPerBin, 1.0);
}

TEST_F(Recording, AnnouncesEachFrameNumberInTwoCharacters) {
    PlaceFrames(std::vector<FrameSpectrum>(10, Silent));
    std::vector<bool> shown;
    const char* const numbers[] = {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10"};
    onFrame = [&](int k) {
        shown.push_back(
            ShowsAt(Wave(), 480, 20,
                    TextBox(QString::fromLatin1(numbers[k - 1]), ui::clWhite, 20, ui::clGreen)));
    };
    Record(10);
    EXPECT_EQ(shown, std::vector<bool>(10, true));
}

TEST_F(Recording, TakesTheFrameCountFromTheScrollBarAtEveryRecording) {
    PlaceFrames(std::vector<FrameSpectrum>(6, Silent));
    p1::RecordSeconds = 7;
    Record(2);
    EXPECT_EQ(framesPlaced, 2);
    EXPECT_EQ(p1::RecordSeconds, 2);
    Record(4);
    EXPECT_EQ(framesPlaced, 6);
}

TEST_F(Recording, PaintsTheBackgroundsOnlyWhenNotYetPainted) {
    PlaceFrames(std::vector<FrameSpectrum>(2, Silent));
    QImage& wave = form->PaintBox1->Picture();
    // After a repaint the box shows maroon until the backgrounds are painted.
    wave.fill(ui::clMaroon);
    ASSERT_FALSE(p1::BackgroundsPainted);
    Record(1);
    EXPECT_TRUE(p1::BackgroundsPainted);
    EXPECT_EQ(wave.pixel(100, 100), ui::clGreen);
    EXPECT_EQ(wave.pixel(0, 100), ui::clBlack);

    wave.setPixel(100, 100, ui::clYellow);
    Record(1);
    EXPECT_EQ(wave.pixel(100, 100), ui::clYellow);
}

// Frame k has magnitude k * (10 + b / 25) + 6 * (b mod 3) in bin b, everywhere
// from bin 0, so neighbours differ by up to 12; the bins 503 to 512 of the
// first frame are strong.
int Magnitude(int k, int b) {
    if (k == 1 && b >= 503 && b <= 512) return 200;
    return k * (10 + b / 25) + 6 * (b % 3);
}

TEST_F(Recording, SumsEachBinIntoTheSlotOnItsRightAndFitsAThirdOfThem) {
    std::vector<FrameSpectrum> frames;
    for (int k = 1; k <= 3; ++k)
        frames.push_back(Magnitudes([k](int b) { return Magnitude(k, b); }));
    PlaceFrames(frames);
    // Slot i collects val(i - 1) from bin 10 on, so slot 512 never sees bin 512.
    auto expectedSum = [](int frameCount, int slot) {
        double s = 0;
        if (slot >= 11)
            for (int k = 1; k <= frameCount; ++k)
                s += Magnitude(k, slot - 1);
        return s;
    };
    std::fill(std::begin(Fourier::SpectrumSum), std::end(Fourier::SpectrumSum), 7.0);
    onFrame = [&](int k) {
        SCOPED_TRACE(k);
        // Before frame k's transform the sums hold the frames before it.
        for (int i = 1; i <= 512; ++i)
            ASSERT_EQ(Fourier::SpectrumSum[i], expectedSum(k - 1, i)) << i;
        if (k == 1) return;
        // The previous frame's own magnitudes, each at its own column, and
        // each joined to the one before by a line that reaches into its column.
        const QImage& img = Spectrum();
        for (int i = 10; i <= 504; ++i) {
            const int y = 236 - Magnitude(k - 1, i);
            ASSERT_EQ(img.pixel(i, y), ui::clRed) << i;
            const int before = 236 - Magnitude(k - 1, i - 1);
            if (i == 10 || std::abs(before - y) < 3) continue;
            bool reached = false;
            for (int r = std::min(before, y) + 1; r < std::max(before, y); ++r)
                reached = reached || img.pixel(i, r) == ui::clRed;
            ASSERT_TRUE(reached) << i;
        }
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < img.height(); ++y)
                ASSERT_EQ(img.pixel(x, y), ui::clWhite) << x << "," << y;
    };
    Record(3);
    ASSERT_EQ(framesPlaced, 3);

    // The fit reads the slots 4 to 503 in fours.
    for (int j = 1; j <= 125; ++j) {
        double s = 0;
        for (int i = 4 * j; i <= 4 * j + 3; ++i)
            s += expectedSum(3, i);
        ASSERT_EQ(Fourier::FitY[j], s / 4) << j;
    }
    EXPECT_EQ(Fourier::FitY[1], 0.0);
    for (int i = 1; i <= 512; ++i)
        ASSERT_EQ(Fourier::SpectrumSum[i], 0.0) << i;

    // The curve is drawn at a third of the fitted sums: segment j starts at
    // column 4j - 5 on the height of point j - 1.
    const QImage& img = Spectrum();
    std::vector<double> p(126);
    for (int j = 1; j <= 125; ++j) {
        p1::SetFitValue(j);
        p[j] = Fourier::FitValue;
    }
    for (int j = 2; j <= 125; ++j) {
        const int y =
            236 - static_cast<int>(std::nearbyintl(static_cast<long double>(p[j - 1]) / 3));
        ASSERT_EQ(img.pixel(4 * j - 5, y), ui::clBlack) << j;
    }
    // Point 60 stands for bins 239 to 242: a mean of about 2 * (10 + 9) + 6.
    EXPECT_NEAR(p[60] / 3, 44, 3);
    EXPECT_EQ(Fourier::FitCoef[8], 0.0);
}

TEST_F(Recording, LabelsTheMaximumOfTheFittedCurveInBlack) {
    // A broad hump over the bins, zero at bin 6: its fit has one maximum.
    const FrameSpectrum hump = Magnitudes([](int b) {
        return b < 6 ? 0 : static_cast<int>(std::nearbyint(150.0 * (b - 6) * (612 - b) / 91809.0));
    });
    PlaceFrames({hump, hump});
    p1::HzPerBin = 1.3514;
    Record(2);

    std::vector<double> p(126);
    for (int j = 1; j <= 125; ++j) {
        p1::SetFitValue(j);
        p[j] = Fourier::FitValue;
    }
    int top = 1;
    for (int j = 2; j <= 125; ++j)
        if (p[j] > p[top]) top = j;
    for (int j = 2; j <= 125; ++j)
        ASSERT_EQ(p[j] > p[j - 1], j <= top) << "the fitted hump is not one hill at " << j;
    ASSERT_LT(top, 125);

    const int at = top + 1;
    const auto hz = static_cast<int>(std::nearbyintl(4.0L * top * p1::HzPerBin));
    const QImage box = TextBox(QString::fromStdString(std::to_string(hz)), ui::clBlack, 10);
    const int x = 4 * at - 10;
    const int y = 241 - 20 - static_cast<int>(std::nearbyintl(static_cast<long double>(p[at]) / 2));
    EXPECT_TRUE(ShowsAt(Spectrum(), x, y, box)) << hz << " at " << x << "," << y;
}

// The recording computed without a window, from the frames the window
// captured, is the window's own bit for bit: fit points, coefficients, curve.
TEST_F(Recording, IsWhatTheWindowFreeComputationGives) {
    std::vector<FrameSpectrum> spectra;
    // Humps of three heights over uneven bins: a curve with a maximum.
    for (int k = 1; k <= 3; ++k)
        spectra.push_back(Magnitudes([k](int b) {
            const int hump = b < 6 ? 0 : static_cast<int>(k * (b - 6) * (612 - b) / 2000);
            return hump + 6 * (b % 3);
        }));
    PlaceFrames(spectra);
    std::vector<analysis::Frame> captured;
    onFrame = [&](int) {
        captured.emplace_back();
        std::copy(std::begin(Fourier::FrameBuf), std::end(Fourier::FrameBuf),
                  captured.back().begin());
    };
    p1::HzPerBin = 1.3514;
    form->ScrollBar3->SetPosition(40); // OutputGain 0.8
    Record(3);
    ASSERT_EQ(captured.size(), 3u);

    const analysis::Recording r = analysis::ComputeRecording(
        captured, {p1::OutputGain, p1::SpectrumImageHeight, p1::HzPerBin});
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (int j = 1; j <= 125; ++j) {
        ASSERT_EQ(bits(r.fitX[j]), bits(Fourier::FitX[j])) << j;
        ASSERT_EQ(bits(r.fitY[j]), bits(Fourier::FitY[j])) << j;
    }
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(bits(r.coef[k]), bits(Fourier::FitCoef[k])) << k;
    for (int j = 1; j <= 125; ++j) {
        p1::SetFitValue(j);
        ASSERT_EQ(bits(r.curve.values[j]), bits(Fourier::FitValue)) << j;
    }
    EXPECT_FALSE(r.curve.maxima.empty());
    for (const analysis::CurveMaximum& m : r.curve.maxima)
        EXPECT_TRUE(ShowsAt(Spectrum(), m.label.x, m.label.y,
                            TextBox(QString::fromStdString(m.label.text), ui::clBlack, 10)))
            << m.label.text;
}

TEST_F(Recording, DrawsTheTitleOverTheCurve) {
    // Strong bins put the curve through the title's rows.
    PlaceFrames({Magnitudes([](int) { return 215; })});
    Record(1);
    EXPECT_TRUE(ShowsAt(Spectrum(), 10, 10,
                        TextBox(QStringLiteral("Frekvenční spektrum "), ui::clNavy, 24)));
}

// --- the activity switches around a recording ---

TEST_F(Recording, StopDuringARecordingLetsItCompleteThenTheLevelMeterRuns) {
    PlaceFrames(std::vector<FrameSpectrum>(3, Silent));
    form->Button1Click();
    form->Edit1->SetText("Maximum:");
    int framesWhenStopped = -1;
    std::string editWhenStopped;
    onFrame = [&](int k) {
        if (k != 2) return;
        // The click waits in the queue until the recording has returned.
        QMetaObject::invokeMethod(
            form->Button4,
            [&] {
                framesWhenStopped = framesPlaced;
                editWhenStopped = form->Edit1->Text();
                form->Button4->Click();
            },
            Qt::QueuedConnection);
    };
    Record(3);
    EXPECT_TRUE(form->Timer3->Enabled()); // the recording itself keeps its timer
    QCoreApplication::processEvents();
    EXPECT_EQ(framesWhenStopped, 3);
    EXPECT_EQ(editWhenStopped, "Max: 0 Hz.");
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_FALSE(form->Timer3->Enabled());
}

TEST_F(Recording, StartDuringARecordingTicksAtMostOnceBeforeTheNextRecording) {
    PlaceFrames(std::vector<FrameSpectrum>(2, Silent));
    form->Button1Click();
    onFrame = [&](int k) {
        if (k == 1) form->Button3Click();
    };
    Record(1);
    EXPECT_TRUE(form->Timer2->Enabled());
    EXPECT_TRUE(form->Timer3->Enabled());
    EXPECT_FALSE(form->Timer1->Enabled());

    std::function<void()> place;
    place = p1::seams::RecordingCapture.Replace([&] {
        EXPECT_FALSE(form->Timer2->Enabled());
        EXPECT_FALSE(form->Timer1->Enabled());
        EXPECT_TRUE(form->Timer3->Enabled());
        place();
    });
    onFrame = nullptr;
    form->Timer2Timer(); // the one live tick that may fall between
    Record(1);
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_TRUE(form->Timer3->Enabled());
}

} // namespace
