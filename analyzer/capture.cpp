// Frame capture: 2048 samples into FrameBuf while the waveform sweeps PaintBox1.
#include "analyzer/capture.h"
#include "analyzer/form1.h"

#include <optional>

#include "acquisition/clock.h"
#include "acquisition/frame_capture.h"
#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "analyzer/frequency_scale.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace p1 {

void TForm1::CaptureFrame() {
    std::int32_t prevY = 0;
    std::int32_t pushedTo = 0; // the first column the next push shows
    PaintBox1->PrepareForPushes();
    // The strokes' and pushes' time comes out of the busy passes once the pace
    // measurement has told the sampler how long a pass takes.
    acquisition::StartPaceMeasurement();
    acquisition::ClearDelayCredit();
    const std::int32_t delay = SampleDelay;
    // Each sample is drawn between its line calls and its busy passes, so that
    // what a push takes can come out of the passes before the next request,
    // not after it.
    const auto drawn = [&](std::int32_t i, double v) {
        ScanIndex = i;
        const auto y = static_cast<std::int32_t>(
            300 - rt::Nearest(static_cast<long double>(v) * static_cast<long double>(WaveScale)));
        if (i == 0) prevY = y;
        if (i % 4 == 0) {
            // The two strokes make every fourth sample longer (the more so at
            // the fastest pace): their time, too, comes out of the passes.
            const long double strokesFrom = acquisition::SteadySeconds();
            const std::int32_t x = i / 4;
            WaveCanvas->Pen.Width = 1;
            // Erase the column ahead of the trace, then join it to the last drawn sample.
            WaveCanvas->Pen.Color = ui::clGreen;
            WaveCanvas->MoveTo(x, 0);
            WaveCanvas->LineTo(x, WaveBoxHeight);
            WaveCanvas->Pen.Color = ui::clBlack;
            WaveCanvas->MoveTo(x - 1, prevY);
            WaveCanvas->LineTo(x, y);
            prevY = y;
            acquisition::TakeOutOfDelay(acquisition::SteadySeconds() - strokesFrom);
        }
        Fourier::FrameBuf[i].re = static_cast<long double>(v);
        Fourier::FrameBuf[i].im = 0;
        if (i < 600) {
            WaveCanvas->Font.Color = ui::clNavy;
            WaveCanvas->Font.Height = 24;
            WaveCanvas->TextOut(10, 10, WaveTitle());
        }
        // The event loop is blocked for the whole frame: show the sweep as it
        // goes. Columns left of x are final now (the next stroke starts in
        // column x), so each push shows the columns finished since the last
        // one, never a column twice: the screen need not wait for the previous
        // push before taking the next. A push is copied into the window's
        // store at one sample and handed to the screen kPushShownAfter samples
        // later; the time of each step comes out of the busy passes that
        // follow, and the samples keep their spacing.
        const bool stage = i > 0 && i % kPushEvery == 0;
        const bool show = i > kPushShownAfter && i % kPushEvery == kPushShownAfter;
        if (stage || show) {
            const long double start = acquisition::SteadySeconds();
            if (stage) {
                const std::int32_t x = i / 4;
                PaintBox1->Stage(QRect(pushedTo, 0, x - pushedTo, WaveBoxHeight));
                pushedTo = x;
            } else {
                PaintBox1->ShowStaged();
            }
            acquisition::TakeOutOfDelay(acquisition::SteadySeconds() - start);
        }
        return true;
    };
    const std::optional<long double> rate =
        acquisition::CaptureFrame(Fourier::kFrameLength, delay, InputSensitivity, drawn);
    ScanIndex = Fourier::kFrameLength;
    // The sweep has erased and pushed every column of the box.
    PaintBox1->AllPushed();
    FrameRateMeasured(*rate, delay, acquisition::OpenEndpoint(), acquisition::ExactClock());
}

} // namespace p1
