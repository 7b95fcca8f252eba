#include "journaling/headless.h"

#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "numerics/fourier.h"

namespace journaling {

std::optional<HeadlessRecording> RecordHeadless(const RecordingSettings& settings,
                                                std::int32_t frames, const Settings& entry,
                                                const std::atomic<bool>& stop) {
    HeadlessRecording out;
    FrameMeter meter;
    PORTINC::TXD(1);
    out.frames.resize(static_cast<std::size_t>(frames));
    for (p1::Frame& frame : out.frames) {
        long double first = 0.0L;
        for (std::int32_t i = 0; i < Fourier::kFrameLength; ++i) {
            if (stop.load(std::memory_order_relaxed)) return std::nullopt;
            const std::uint8_t s = acquisition::ReadSample(settings.sampleDelay);
            if (i == 0) first = PortSeconds(settings.comPort);
            frame[static_cast<std::size_t>(i)].re =
                static_cast<long double>(acquisition::SampleVolts(s, settings.inputSensitivity));
            frame[static_cast<std::size_t>(i)].im = 0;
        }
        // The 2047 intervals between the frame's first and last sample.
        meter.AddCaptureSpan(PortSeconds(settings.comPort) - first, Fourier::kFrameLength - 1);
        meter.AddCaptured(frame.data());
        p1::Frame spectrum = frame;
        Fourier::Fft(spectrum.data(), 2047, 1);
        meter.AddTransformed(spectrum.data());
    }
    out.recording = p1::ComputeRecording(
        out.frames, p1::RecordingSettings{settings.outputGain, kSpectrumHeight, settings.hzPerBin});
    out.entry =
        RecordingEntry(entry, meter, out.recording.coef, out.recording.curve, journal::NowMs());
    return out;
}

} // namespace journaling
