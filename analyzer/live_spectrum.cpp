// The live spectrum with its three peaks, and the 50 Hz calibration.
#include "analyzer/live_spectrum.h"

#include <QCoreApplication>

#include <cstdlib>
#include <initializer_list>

#include "analyzer/form1.h"
#include "numerics/cplx.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace p1 {

namespace {

CaptureHook captureHook;
std::vector<PeakLabel> lastLabels;
// The moduli of the bins a tick reads (1..522 at most).
long double moduli[Fourier::kFrameLength];

QString spectrumTitle() {
    return QCoreApplication::translate("p1::TForm1", "Frekvenční spektrum ");
}

} // namespace

CaptureHook SetLiveCaptureHook(CaptureHook hook) {
    CaptureHook old = std::move(captureHook);
    captureHook = std::move(hook);
    return old;
}

const std::vector<PeakLabel>& LastPeakLabels() {
    return lastLabels;
}

std::int32_t HalfWidthFor(std::int32_t smoothWidth) {
    return static_cast<std::int32_t>(rt::Nearest(static_cast<long double>(smoothWidth + 1) / 2.0L));
}

void UpdatePeaks(std::int32_t y, std::int32_t i, std::int32_t D, LivePeaks& peaks) {
    const std::int32_t d1 = std::abs(i - PeakBin);
    const std::int32_t d2 = std::abs(i - peaks.second.bin);
    if (y < PeakY) {
        // A new maximum far from the old one pushes peaks 1 and 2 down a place.
        if (d1 > D) {
            peaks.third = peaks.second;
            peaks.second = LivePeak{PeakY, PeakBin};
        }
        PeakY = y;
        PeakBin = i;
    } else if (y < peaks.second.y && d1 > 10) {
        if (d2 > D) peaks.third = peaks.second;
        peaks.second = LivePeak{y, i};
    } else if (y < peaks.third.y && d1 > D && d2 > D) {
        peaks.third = LivePeak{y, i};
    }
}

void TForm1::Timer2Timer() {
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    if (captureHook)
        captureHook();
    else
        CaptureFrame();
    Fourier::Fft(Fourier::FrameBuf, 2047, 1);

    const std::int32_t H = SpectrumImageHeight;
    PeakY = H;
    // Peaks 2 and 3 start without a bin: a tick that finds none labels none.
    LivePeaks peaks{LivePeak{H, 0}, LivePeak{H, 0}};

    SmoothWidth = ScrollBar5->Position();
    const std::int32_t halfWidth = HalfWidthFor(SmoothWidth);
    const std::int32_t D = SmoothWidth + 10;

    ui::Canvas& canvas = *SpectrumCanvas;
    canvas.Pen.Color = ui::clWhite;
    canvas.Pen.Width = 1;
    for (int c = 0; c <= 30; ++c) {
        canvas.MoveTo(c, 0);
        canvas.LineTo(c, H);
    }

    // Each modulus once: a wide window reads every bin up to 20 times.
    const std::int32_t firstRead = 10 - halfWidth + 1;
    const std::int32_t lastRead = 512 - halfWidth + SmoothWidth;
    for (std::int32_t k = firstRead; k <= lastRead; ++k)
        moduli[k] = cplx::CAbs(Fourier::FrameBuf[k]);

    std::int32_t prevY = 0;
    for (ScanIndex = 10; ScanIndex <= 512; ++ScanIndex) {
        const std::int32_t i = ScanIndex;
        double sum = 0.0;
        for (std::int32_t k = 1; k <= SmoothWidth; ++k)
            sum = static_cast<double>(static_cast<long double>(sum) + moduli[i - halfWidth + k]);
        const long double scaled = static_cast<long double>(sum) *
                                   static_cast<long double>(OutputGain) /
                                   static_cast<long double>(SmoothWidth);
        const std::int32_t y = H - 5 - static_cast<std::int32_t>(rt::Nearest(scaled));
        SpectrumY[i] = y;

        canvas.Pen.Color = ui::clWhite;
        canvas.MoveTo(i, 0);
        canvas.LineTo(i, H);
        if (i > 10) {
            canvas.Pen.Color = ui::clGreen;
            canvas.MoveTo(i - 1, RefCurve[i - 1]);
            canvas.LineTo(i, RefCurve[i]);
        }
        canvas.Pen.Color = ui::clBlue;
        if (i == 10) {
            prevY = y;
        } else {
            canvas.MoveTo(i - 1, prevY);
            canvas.LineTo(i, y);
            prevY = y;
        }
        if (i < 200) {
            canvas.Font.Color = ui::clNavy;
            canvas.Font.Height = 24;
            canvas.TextOut(10, 10, spectrumTitle());
        }
        UpdatePeaks(y, i, D, peaks);
    }

    canvas.Font.Color = ui::clRed;
    canvas.Font.Height = 10;
    lastLabels.clear();
    for (const LivePeak& peak : {LivePeak{PeakY, PeakBin}, peaks.second, peaks.third}) {
        // Every bin a tick finds lies above H; a peak still at H with a bin
        // only carries the previous tick's maximum along, not a peak of this one.
        if (peak.bin == 0 || peak.y >= H) continue;
        const auto hz = static_cast<std::int32_t>(
            rt::Nearest(static_cast<long double>(peak.bin) * static_cast<long double>(HzPerBin)));
        PeakLabel label{peak.bin + 2, cplx::IMax(2, peak.y - 20), FrequencyLabel(hz)};
        canvas.TextOut(label.x, label.y, label.text);
        lastLabels.push_back(std::move(label));
    }
    canvas.Font.Color = ui::clBlack;

    Edit1->SetText(MaxText());

    canvas.Pen.Color = ui::clWhite;
    WaveCanvas->Pen.Color = ui::clGreen;
    Image1->Present();
}

void TForm1::Button2Click() {
    if (PeakBin != 0) HzPerBin = static_cast<double>(50.0L / static_cast<long double>(PeakBin));
}

} // namespace p1
