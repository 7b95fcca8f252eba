// The recording: frames summed, averaged, fitted and drawn with their maxima.
#include "analyzer/recording.h"

#include <QCoreApplication>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "numerics/cplx.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace p1 {

std::function<void()> RecordingCapture;

namespace {

QString spectrumTitle() {
    return QCoreApplication::translate("p1::TForm1", "Frekvenční spektrum ");
}

// val(b): the magnitude of bin b of the transformed frame, scaled to pixels.
std::int32_t BinValue(std::int32_t b) {
    const long double scaled =
        cplx::CAbs(Fourier::FrameBuf[b]) * static_cast<long double>(OutputGain);
    return static_cast<std::int32_t>(rt::Nearest(scaled));
}

// R(v): a fitted value of the summed spectrum as a height of the mean.
std::int32_t MeanHeight(double v) {
    return static_cast<std::int32_t>(
        rt::Nearest(static_cast<long double>(v) / static_cast<long double>(RecordSeconds)));
}

void ClearSpectrumSum() {
    for (std::int32_t i = 1; i <= 512; ++i)
        Fourier::SpectrumSum[i] = 0.0;
}

} // namespace

void SetFitValue(std::int32_t j) {
    using Fourier::FitCoef;
    using Fourier::PowN;
    const double x = static_cast<double>(j);
    long double sum = static_cast<long double>(FitCoef[0]);
    sum += static_cast<long double>(FitCoef[1]) * static_cast<long double>(x);
    for (std::uint8_t k = 2; k <= 4; ++k)
        sum += static_cast<long double>(FitCoef[k]) * static_cast<long double>(PowN(k, x));
    Fourier::FitValue = static_cast<double>(sum);
    // The high terms go onto the stored partial sum, not onto the extended one.
    sum = static_cast<long double>(Fourier::FitValue);
    for (std::uint8_t k = 5; k <= 8; ++k)
        sum += static_cast<long double>(FitCoef[k]) * static_cast<long double>(PowN(k, x));
    Fourier::FitValue = static_cast<double>(sum);
}

void DrawFittedCurve(ui::Canvas& canvas) {
    using Fourier::FitValue;
    using Fourier::PrevFitValue;
    const std::int32_t H = SpectrumImageHeight;
    CurveRising = false;
    for (std::int32_t j = 1; j <= 125; ++j) {
        SetFitValue(j);
        // Nothing is drawn or compared at j = 1: PrevFitValue still holds the
        // previous curve's last point, and a rise from it is no maximum of ours.
        if (j > 1) {
            canvas.Pen.Color = ui::clBlack;
            canvas.Pen.Width = 2;
            canvas.MoveTo(4 * j - 5, H - 5 - MeanHeight(PrevFitValue));
            canvas.LineTo(4 * j, H - 5 - MeanHeight(FitValue));
            if (FitValue < PrevFitValue && CurveRising) {
                CurveRising = false;
                // The maximum is point j - 1; label it with its own column's frequency.
                const auto hz = static_cast<std::int32_t>(rt::Nearest(
                    static_cast<long double>(4 * (j - 1)) * static_cast<long double>(HzPerBin)));
                canvas.TextOut(4 * j - 10, H - 20 - MeanHeight(FitValue), FrequencyLabel(hz));
            }
            if (FitValue > PrevFitValue && !CurveRising) CurveRising = true;
        }
        PrevFitValue = FitValue;
    }
}

void TForm1::AverageSpectrum() {
    using Fourier::SpectrumSum;
    for (std::int32_t j = 1; j <= 125; ++j) {
        Fourier::FitX[j] = static_cast<double>(j);
        const long double sum = static_cast<long double>(SpectrumSum[4 * j]) +
                                static_cast<long double>(SpectrumSum[4 * j + 1]) +
                                static_cast<long double>(SpectrumSum[4 * j + 2]) +
                                static_cast<long double>(SpectrumSum[4 * j + 3]);
        Fourier::FitY[j] = static_cast<double>(sum / 4.0L);
    }
}

void TForm1::Timer3Timer() {
    using Fourier::SpectrumSum;
    const std::int32_t H = SpectrumImageHeight;

    // Timer3 stays on: the next recording follows at its next tick.
    Timer3->SetEnabled(true);
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    PORTINC::TXD(1);
    PeakBin = 0;
    ClearSpectrumSum();
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    RecordSeconds = ScrollBar1->Position();

    for (std::int32_t k = 1; k <= RecordSeconds; ++k) {
        WaveCanvas->Font.Color = ui::clWhite;
        WaveCanvas->Font.Height = 20;
        WaveCanvas->TextOut(480, 20, cplx::IntToFixed(k, 2));
        PaintBox1->Flush();
        if (RecordingCapture)
            RecordingCapture();
        else
            CaptureFrame();
        Fourier::Fft(Fourier::FrameBuf, 2047, 1);

        std::int32_t a = BinValue(10);
        SpectrumCanvas->Pen.Color = ui::clWhite;
        for (std::int32_t c = 0; c <= 10; ++c) {
            SpectrumCanvas->MoveTo(c, 0);
            SpectrumCanvas->LineTo(c, H);
        }
        for (ScanIndex = 11; ScanIndex <= 512; ++ScanIndex) {
            const std::int32_t i = ScanIndex;
            // a still holds val(i - 1): slot i collects the bin to its left.
            SpectrumSum[i] = static_cast<double>(static_cast<long double>(SpectrumSum[i]) + a);
            SpectrumCanvas->Pen.Color = ui::clWhite;
            SpectrumCanvas->MoveTo(i, 0);
            SpectrumCanvas->LineTo(i, H);
            SpectrumCanvas->Pen.Color = ui::clRed;
            SpectrumCanvas->MoveTo(i - 1, H - 5 - a);
            a = BinValue(i);
            SpectrumCanvas->LineTo(i, H - 5 - a);
            if (i < 200) {
                SpectrumCanvas->Font.Color = ui::clNavy;
                SpectrumCanvas->Font.Height = 24;
                SpectrumCanvas->TextOut(10, 10, spectrumTitle());
            }
        }
        Image1->Flush();
    }

    SpectrumCanvas->Font.Color = ui::clBlack;
    SpectrumCanvas->Font.Height = 10;
    AverageSpectrum();
    Fourier::FitSetup(Fourier::NormalMatrix, Fourier::NormalRhs);
    // Order 8 is the degree-7 polynomial; FitCoef c8 is never written.
    Fourier::GaussSolve(8, Fourier::NormalMatrix, Fourier::NormalRhs, Fourier::FitCoef);
    DrawFittedCurve(*SpectrumCanvas);
    ClearSpectrumSum();

    SpectrumCanvas->Font.Color = ui::clNavy;
    SpectrumCanvas->Font.Height = 24;
    SpectrumCanvas->TextOut(10, 10, spectrumTitle());
    SpectrumCanvas->Pen.Color = ui::clWhite;
    WaveCanvas->Pen.Color = ui::clGreen;
    SpectrumCanvas->Pen.Width = 1;
    Edit1->SetText(MaxText());
    PaintBox1->Present();
    Image1->Present();
}

} // namespace p1
