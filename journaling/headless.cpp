/*
 * Captures a run of frames from the open port and turns them into one recording and its journal
 * entry. Each frame is captured, has its rate measured and is transformed before the next begins,
 * and the meter sees it twice: as volts, then as spectrum. The recording and entry come last
 * because both need the scale left by the final frame.
 */
#include "journaling/headless.h"

#include "acquisition/frame_capture.h"
#include "acquisition/portinc.h"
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
    std::vector<analysis::Frame> spectra;
    spectra.reserve(out.frames.size());
    for (analysis::Frame& frame : out.frames) {
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        const std::optional<long double> rate =
            acquisition::CaptureFrame(Fourier::kFrameLength, settings.sampleDelay,
                                      settings.inputSensitivity, [&](std::int32_t i, double volts) {
                                          frame[static_cast<std::size_t>(i)].re =
                                              static_cast<long double>(volts);
                                          frame[static_cast<std::size_t>(i)].im = 0;
                                          return !stop.load(std::memory_order_relaxed);
                                      });
        // Frames already captured are dropped with `out`, but the changes they made to the
        // caller's `scale` remain.
        if (!rate) return std::nullopt;
        scale.FrameRateMeasured(*rate, settings.sampleDelay, acquisition::OpenEndpoint(),
                                acquisition::ExactClock());
        meter.AddCaptured(frame.data());
        // Transformed once: the meter and the recording's sums read the same spectrum.
        analysis::Frame& spectrum = spectra.emplace_back(frame);
        // Transforms the copy in place, so `out.frames` keeps the volts.
        Fourier::Fft(spectrum.data(), Fourier::kFrameLength - 1, 1);
        meter.AddTransformed(spectrum.data());
    }
    // The curve's labels are at the scale the frames left.
    out.recording = analysis::RecordingOfSpectra(
        spectra, analysis::RecordingSettings{settings.outputGain, kSpectrumHeight, scale.hzPerBin});
    // A copy, so the caller's settings keep their own scale while the entry gets the measured one.
    Settings at = entry;
    at.hzPerBin = scale.hzPerBin;
    at.sampleRate = scale.scaleRate;
    // The entry's time is taken here, after the last frame, not when capture began.
    out.entry =
        RecordingEntry(at, meter, out.recording.coef, out.recording.curve, journal::NowMs());
    return out;
}

} // namespace journaling
