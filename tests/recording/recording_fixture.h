// A fresh analyser window for the recording tests, frames placed by spectrum,
// and the picture checks the tests share.
#pragma once

#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/recording.h"
#include "analyzer/state.h"
#include "numerics/fourier.h"
#include "support/form_environment.h"
#include "support/scripted_line.h"
#include "ui/canvas.h"

namespace recording_test {

inline void ClearFourierRecordingState() {
    std::fill(std::begin(Fourier::SpectrumSum), std::end(Fourier::SpectrumSum), 0.0);
    std::fill(std::begin(Fourier::FitX), std::end(Fourier::FitX), 0.0);
    std::fill(std::begin(Fourier::FitY), std::end(Fourier::FitY), 0.0);
    std::fill(std::begin(Fourier::FitCoef), std::end(Fourier::FitCoef), 0.0);
    Fourier::FitValue = 0.0;
    Fourier::PrevFitValue = 0.0;
}

// Fills FrameBuf so that its forward transform has the given bins (within a
// rounding far below the half that val() rounds away). Bins not named are 0.
inline void PlaceSpectrum(const std::function<cplx::TComplex(int)>& bin) {
    for (int b = 0; b < Fourier::kFrameLength; ++b)
        Fourier::FrameBuf[b] = bin(b);
    Fourier::Fft(Fourier::FrameBuf, 2047, 0);
}

// The box TextOut draws for a text, as a picture of its own.
inline QImage TextBox(const QString& text, QRgb colour, int height, QRgb brush = ui::clWhite) {
    QImage probe(1, 1, QImage::Format_RGB32);
    ui::Canvas measure(&probe);
    measure.Font.Color = colour;
    measure.Font.Height = height;
    QImage box(std::max(1, measure.TextWidth(text)), height, QImage::Format_RGB32);
    box.fill(brush);
    ui::Canvas canvas(&box);
    canvas.Brush.Color = brush;
    canvas.Font.Color = colour;
    canvas.Font.Height = height;
    canvas.TextOut(0, 0, text);
    return box;
}

// Whether the part of `box` placed at (x, y) that falls inside `image` shows
// in `image` pixel for pixel.
inline bool ShowsAt(const QImage& image, int x, int y, const QImage& box) {
    for (int by = 0; by < box.height(); ++by)
        for (int bx = 0; bx < box.width(); ++bx) {
            const int px = x + bx, py = y + by;
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
            if (image.pixel(px, py) != box.pixel(bx, by)) return false;
        }
    return true;
}

inline QRect TitleBox() {
    const QImage t = TextBox(QStringLiteral("Frekvenční spektrum "), ui::clNavy, 24);
    return QRect(10, 10, t.width(), t.height());
}

// The window the recording runs in, on a scripted converter (code 200 on
// COM1), with no frame capture replaced until a test says so.
class RecordingWindow : public testing_support::FormTest {
  protected:
    RecordingWindow() : FormTest(200) {}

    void SetUp() override {
        ClearFourierRecordingState();
        FormTest::SetUp();
        Create();
        form->ScrollBar4->SetPosition(10); // SampleDelay 0: the tests need no pacing
        ASSERT_TRUE(errors.empty()) << errors.front();
    }

    // Each frame of the next recording is taken from `frames` in turn (its
    // spectrum, by bin) instead of the converter.
    void PlaceFrames(std::vector<std::function<cplx::TComplex(int)>> frames) {
        auto next = std::make_shared<std::size_t>(0);
        p1::seams::RecordingCapture.Replace([this, frames = std::move(frames), next] {
            ASSERT_LT(*next, frames.size());
            PlaceSpectrum(frames[*next]);
            ++*next;
            ++framesPlaced;
            if (onFrame) onFrame(framesPlaced);
        });
    }

    void Record(int seconds) {
        form->ScrollBar1->SetPosition(seconds);
        form->Timer3Timer();
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    const QImage& Spectrum() const { return form->Image1->Picture(); }
    const QImage& Wave() const { return form->PaintBox1->Picture(); }

    int framesPlaced = 0;
    std::function<void(int)> onFrame; // called after frame k is placed
};

} // namespace recording_test
