// The live spectrum with its three peaks, and the 50 Hz calibration.
#include "analyzer/live_spectrum.h"

#include <algorithm>

#include "analyzer/form1.h"
#include "analyzer/seams.h"
#include "analyzer/window_journal.h"
#include "numerics/fourier.h"

namespace p1 {

namespace {

// Replaced as a whole at each live tick, so a reference to it from LastPeakLabels shows the newest
// labels, not those at the time of the call.
std::vector<analysis::PeakLabel> lastLabels;

} // namespace

const std::vector<analysis::PeakLabel>& LastPeakLabels() {
    return lastLabels;
}

// One live tick: capture a frame, hand it to the journal, transform it, compute curve and peaks,
// then redraw the picture column by column.
void TForm1::Timer2Timer() {
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    if (seams::LiveCapture)
        seams::LiveCapture();
    else
        CaptureFrame();
    // Must come before Fft, which replaces the samples in FrameBuf with their spectrum.
    Journal().LiveFrameCaptured(Fourier::FrameBuf);
    Fourier::Fft(Fourier::FrameBuf, Fourier::kFrameLength - 1, 1);

    const std::int32_t H = SpectrumImageHeight;
    SmoothWidth = ScrollBar5->Position();
    // PeakBin goes in with the value of the previous tick and is overwritten from the result
    // below.
    const analysis::LiveSpectrum live = analysis::ComputeLiveSpectrum(
        Fourier::FrameBuf, analysis::LiveSettings{SmoothWidth, OutputGain, H, HzPerBin}, PeakBin);
    // The + 1 makes the copy include kLastBin; slots below kFirstBin keep their values.
    std::copy(live.y.begin() + analysis::kFirstBin, live.y.begin() + analysis::kLastBin + 1,
              SpectrumY + analysis::kFirstBin);
    PeakY = live.peaks.first.y;
    PeakBin = live.peaks.first.bin;
    lastLabels = live.labels;
    Journal().LiveFrameTransformed(Fourier::FrameBuf, live.peaks);

    ui::Canvas& canvas = *SpectrumCanvas;
    canvas.Pen.Color = ui::clWhite;
    canvas.Pen.Width = 1;
    for (int c = 0; c <= 30; ++c) {
        canvas.MoveTo(c, 0);
        canvas.LineTo(c, H);
    }
    // Each column is wiped just before the segment that ends in it is drawn. Wiping it later would
    // cut the end off that segment.
    for (ScanIndex = analysis::kFirstBin; ScanIndex <= analysis::kLastBin; ++ScanIndex) {
        const std::int32_t i = ScanIndex;
        canvas.Pen.Color = ui::clWhite;
        canvas.MoveTo(i, 0);
        canvas.LineTo(i, H);
        if (i > analysis::kFirstBin) {
            canvas.Pen.Color = ui::clGreen;
            canvas.MoveTo(i - 1, RefCurve[i - 1]);
            canvas.LineTo(i, RefCurve[i]);
            canvas.Pen.Color = ui::clBlue;
            canvas.MoveTo(i - 1, SpectrumY[i - 1]);
            canvas.LineTo(i, SpectrumY[i]);
        }
        // The title is drawn again for each column below 200, because wiping those columns cuts
        // through its text.
        if (i < 200) {
            canvas.Font.Color = ui::clNavy;
            canvas.Font.Height = 24;
            canvas.TextOut(10, 10, SpectrumTitle());
        }
    }

    canvas.Font.Color = ui::clRed;
    canvas.Font.Height = 10;
    // After the loop, as the wiping of the columns would erase labels drawn earlier.
    for (const analysis::PeakLabel& label : lastLabels)
        canvas.TextOut(label.x, label.y, label.text);
    canvas.Font.Color = ui::clBlack;

    Edit1->SetText(MaxText());

    canvas.Pen.Color = ui::clWhite;
    WaveCanvas->Pen.Color = ui::clGreen;
    Image1->Present();
}

// Calibrates on a 50 Hz signal taken to be the first peak: with PeakBin 25, HzPerBin becomes 2.0.
// A PeakBin of 0 means no peak, and the check also avoids dividing by zero.
void TForm1::Button2Click() {
    if (PeakBin != 0) HzPerBin = static_cast<double>(50.0L / static_cast<long double>(PeakBin));
}

} // namespace p1
