// The recording: frames summed, averaged, fitted and drawn with their maxima.
#include "analyzer/recording.h"

#include "acquisition/portinc.h"
#include "analysis/rows.h"
#include "analyzer/form1.h"
#include "analyzer/seams.h"
#include "analyzer/window_journal.h"
#include "numerics/cplx.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace p1 {

namespace {

// Runs before the first frame is added and again after the fit, so no recording starts from an
// earlier one's sums. Slot 0 is not touched.
void ClearSpectrumSum() {
    for (std::int32_t i = 1; i <= analysis::kLastBin; ++i)
        Fourier::SpectrumSum[i] = 0.0;
}

} // namespace

void SetFitValue(std::int32_t j) {
    Fourier::FitValue = analysis::FitPoint(Fourier::FitCoef, j);
}

// Computes the whole curve first and then draws it, so the caller must have solved for FitCoef.
// The pen is left black and 2 wide; Timer3Timer sets it back.
analysis::FittedCurve DrawFittedCurve(ui::Canvas& canvas) {
    analysis::FittedCurve curve =
        analysis::CurveOf(Fourier::FitCoef, SpectrumImageHeight, RecordSeconds, HzPerBin);
    // One iterator walks the maxima alongside the segments, which works only while they are in
    // ascending order of point. A maximum at point 40 is labelled when j is 41, after the falling
    // segment is drawn.
    auto maximum = curve.maxima.begin();
    // Starts at 2 because a segment joins a point to the one before it.
    for (std::int32_t j = 2; j <= analysis::kCurvePoints; ++j) {
        const analysis::CurveSegment& s = curve.segments[static_cast<std::size_t>(j)];
        canvas.Pen.Color = ui::clBlack;
        canvas.Pen.Width = 2;
        canvas.MoveTo(s.x1, s.y1);
        canvas.LineTo(s.x2, s.y2);
        // A maximum's label goes over the segment that falls from it.
        if (maximum != curve.maxima.end() && maximum->point + 1 == j) {
            canvas.TextOut(maximum->label.x, maximum->label.y, maximum->label.text);
            ++maximum;
        }
    }
    CurveRising = curve.rising;
    Fourier::FitValue = Fourier::PrevFitValue = curve.values[analysis::kCurvePoints];
    return curve;
}

// Fills FitX and FitY, so it must run after the last frame and before FitSetup.
void TForm1::AverageSpectrum() {
    analysis::AverageSums(Fourier::SpectrumSum, Fourier::FitX, Fourier::FitY);
}

// Makes one whole recording within a single tick: RecordSeconds frames are captured, transformed
// and summed, then averaged, fitted, drawn and sent to the journal. The handler does not return to
// the event loop between frames by itself.
void TForm1::Timer3Timer() {
    const std::int32_t H = SpectrumImageHeight;

    // Timer3 stays on: the next recording follows at its next tick.
    Timer3->SetEnabled(true);
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    PORTINC::TXD(1);
    // Forgets the live peak, so Button2Click leaves HzPerBin alone until a live tick finds a peak
    // again.
    PeakBin = 0;
    ClearSpectrumSum();
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    // Fixes the number of frames for this recording; the loop below and the journal entry both use
    // this value.
    RecordSeconds = ScrollBar1->Position();
    Journal().RecordingStarted();

    for (std::int32_t k = 1; k <= RecordSeconds; ++k) {
        WaveCanvas->Font.Color = ui::clWhite;
        WaveCanvas->Font.Height = 20;
        WaveCanvas->TextOut(480, 20, cplx::IntToFixed(k, 2));
        // The count is flushed before the capture, which holds this thread until the frame is
        // complete.
        PaintBox1->Flush();
        if (seams::RecordingCapture)
            seams::RecordingCapture();
        else
            CaptureFrame();
        // The journal needs the samples before Fft and the spectrum after it, as both occupy
        // FrameBuf in turn.
        Journal().FrameCaptured(Fourier::FrameBuf);
        Fourier::Fft(Fourier::FrameBuf, Fourier::kFrameLength - 1, 1);
        Journal().FrameTransformed(Fourier::FrameBuf);

        // Holds this frame's own values for the red curve, while SpectrumSum gathers all frames
        // for the fit.
        std::int32_t values[analysis::kBinSlots];
        analysis::AddToSums(Fourier::FrameBuf, OutputGain, Fourier::SpectrumSum, values);
        SpectrumCanvas->Pen.Color = ui::clWhite;
        for (std::int32_t c = 0; c <= analysis::kFirstBin; ++c) {
            SpectrumCanvas->MoveTo(c, 0);
            SpectrumCanvas->LineTo(c, H);
        }
        // Starts one past kFirstBin because each step draws from i - 1; the loop above has already
        // wiped column kFirstBin.
        for (ScanIndex = analysis::kFirstBin + 1; ScanIndex <= analysis::kLastBin; ++ScanIndex) {
            const std::int32_t i = ScanIndex;
            SpectrumCanvas->Pen.Color = ui::clWhite;
            SpectrumCanvas->MoveTo(i, 0);
            SpectrumCanvas->LineTo(i, H);
            SpectrumCanvas->Pen.Color = ui::clRed;
            // The base line lies 5 pixels above the bottom: with H 300, a value of 100 is drawn at
            // 195. The subtraction is done in 64 bits so that an extreme value cannot overflow
            // before Saturated limits it.
            SpectrumCanvas->MoveTo(i - 1, analysis::Saturated(std::int64_t{H} - 5 - values[i - 1]));
            SpectrumCanvas->LineTo(i, analysis::Saturated(std::int64_t{H} - 5 - values[i]));
            if (i < 200) {
                SpectrumCanvas->Font.Color = ui::clNavy;
                SpectrumCanvas->Font.Height = 24;
                SpectrumCanvas->TextOut(10, 10, SpectrumTitle());
            }
        }
        Image1->Flush();
    }

    SpectrumCanvas->Font.Color = ui::clBlack;
    SpectrumCanvas->Font.Height = 10;
    AverageSpectrum();
    // Builds the normal equations from the averaged points; GaussSolve then turns them into the
    // coefficients that DrawFittedCurve reads.
    Fourier::FitSetup(Fourier::NormalMatrix, Fourier::NormalRhs);
    // Order 8 is the degree-7 polynomial; FitCoef c8 is never written.
    Fourier::GaussSolve(8, Fourier::NormalMatrix, Fourier::NormalRhs, Fourier::FitCoef);
    // The curve as drawn, for the journal's labelled maxima.
    const analysis::FittedCurve curve = DrawFittedCurve(*SpectrumCanvas);
    ClearSpectrumSum();
    // Comes after the solving and drawing because the entry takes both the coefficients and the
    // curve with its labels.
    Journal().Recording(journalSettings(), Fourier::FitCoef, curve);

    // Drawn once more because the fitted curve and its labels may have gone over the title.
    SpectrumCanvas->Font.Color = ui::clNavy;
    SpectrumCanvas->Font.Height = 24;
    SpectrumCanvas->TextOut(10, 10, SpectrumTitle());
    SpectrumCanvas->Pen.Color = ui::clWhite;
    WaveCanvas->Pen.Color = ui::clGreen;
    SpectrumCanvas->Pen.Width = 1;
    Edit1->SetText(MaxText());
    PaintBox1->Present();
    Image1->Present();
}

} // namespace p1
