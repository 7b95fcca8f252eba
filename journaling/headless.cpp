#include "journaling/headless.h"

#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "numerics/fourier.h"

namespace journaling {

std::optional<HeadlessRecording> RecordHeadless(const RecordingSettings& settings,
                                                std::int32_t frames, const Settings& entry,
                                                analysis::RateScale& scale,
                                                const std::atomic<bool>& stop) {
    HeadlessRecording out;
    FrameMeter meter;
    PORTINC::TXD(1);
    out.frames.resize(static_cast<std::size_t>(frames));
    const std::int32_t delay = settings.sampleDelay;
    for (analysis::Frame& frame : out.frames) {
        acquisition::FrameBegins(Fourier::kFrameLength, delay >= 0 ? delay + 1 : 0);
        long double first = 0.0L, last = 0.0L;
        for (std::int32_t i = 0; i < Fourier::kFrameLength; ++i) {
            if (stop.load(std::memory_order_relaxed)) return std::nullopt;
            const std::uint8_t s = acquisition::ReadSample(delay);
            if (i == 0) first = acquisition::SampleInstant();
            if (i == Fourier::kFrameLength - 1) last = acquisition::SampleInstant();
            frame[static_cast<std::size_t>(i)].re =
                static_cast<long double>(acquisition::SampleVolts(s, settings.inputSensitivity));
            frame[static_cast<std::size_t>(i)].im = 0;
        }
        scale.FrameRateMeasured(2047.0L / (last - first), delay, acquisition::OpenEndpoint(),
                                acquisition::ExactClock());
        meter.AddCaptured(frame.data());
        analysis::Frame spectrum = frame;
        Fourier::Fft(spectrum.data(), Fourier::kFrameLength - 1, 1);
        meter.AddTransformed(spectrum.data());
    }
    // The curve's labels are at the scale the frames left.
    out.recording = analysis::ComputeRecording(
        out.frames,
        analysis::RecordingSettings{settings.outputGain, kSpectrumHeight, scale.hzPerBin});
    Settings at = entry;
    at.hzPerBin = scale.hzPerBin;
    at.sampleRate = scale.scaleRate;
    out.entry =
        RecordingEntry(at, meter, out.recording.coef, out.recording.curve, journal::NowMs());
    return out;
}

} // namespace journaling
