/*
 * Turns a WAV file into journal entries by resampling it as the converter would hear it. Feeder
 * pulls blocks from the reader into the band-limiter whenever ImportWav asks for an instant not
 * yet covered, and shows each file block to `raw` on the way. The values read at those instants
 * are quantised, gathered into frames, metered and transformed. The spectra pile up until the
 * minute changes or the frames end, when they become one entry and the meter and the pile start
 * afresh.
 */
#include "journaling/wav_import.h"

#include <cmath>

#include "acquisition/band_limit.h"
#include "acquisition/converter.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "analysis/recording.h"
#include "journaling/headless.h"
#include "numerics/fourier.h"

namespace journaling {

namespace {

constexpr std::size_t kBlock = 16384;

// The file's samples as the band-limiter reads them: silence before its first
// sample (so the filters have settled by then) and after its last (so they
// give out its end).
class Feeder {
  public:
    // Reader, limiter and callback are held by reference and must outlive the feeder.
    Feeder(acquisition::WavReader& reader, acquisition::BandLimiter& limiter,
           const std::function<void(std::span<const float>)>& raw)
        : reader_(reader), limiter_(limiter), raw_(raw), block_(kBlock) {}
    // Feeds until `t` can be read; false when the file and its tail are used up.
    bool Reach(long double t) {
        // One block may not reach far enough, so feeding repeats until the limiter has caught up
        // with `t`.
        while (t > limiter_.Latest()) {
            if (!more()) return false;
        }
        return true;
    }
    // The rest of the file to `raw` alone (the sound past the last frame).
    void Drain() {
        while (!ended_) {
            const std::size_t n = reader_.Read(block_.data(), block_.size());
            if (n == 0) {
                ended_ = true;
                break;
            }
            if (raw_) raw_(std::span<const float>(block_.data(), n));
        }
    }

  private:
    bool more() {
        if (!ended_) {
            const std::size_t n = reader_.Read(block_.data(), block_.size());
            if (n > 0) {
                limiter_.Feed(block_.data(), n);
                if (raw_) raw_(std::span<const float>(block_.data(), n));
                return true;
            }
            ended_ = true;
        }
        // After the file ends, three blocks of silence are fed, for tail_ at 0, 1 and 2: 3 x 16384
        // = 49152 samples. `raw` does not see them.
        if (tail_ > 2) return false;
        ++tail_;
        // The block still holds samples of the file and has to be cleared before it can serve as
        // silence.
        std::fill(block_.begin(), block_.end(), 0.0f);
        limiter_.Feed(block_.data(), block_.size());
        return true;
    }
    acquisition::WavReader& reader_;
    acquisition::BandLimiter& limiter_;
    const std::function<void(std::span<const float>)>& raw_;
    std::vector<float> block_;
    bool ended_ = false;
    int tail_ = 0;
};

} // namespace

ImportedSound ImportWav(const std::string& path, double converterRate, const RecordingSettings& at,
                        const Settings& entry, std::int64_t startMs,
                        const std::function<void(std::span<const float>)>& raw,
                        const std::function<void(double)>& progress) {
    acquisition::WavReader reader(path);
    ImportedSound out;
    out.format = reader.Format();
    const double inputRate = out.format.rate;
    const long double rate = converterRate;
    const double seconds = static_cast<double>(out.format.frames) / inputRate;
    // Both divisions round down, so a last partial frame gives no spectrum. One second at 5000
    // samples a second makes 2 frames of 2048, and the remaining 904 samples are left out.
    const auto samples = static_cast<std::int64_t>(std::floor(seconds * converterRate));
    const std::int64_t frameCount = samples / Fourier::kFrameLength;
    // Too short for one frame: no entry.
    if (frameCount < 1) return out;

    acquisition::BandLimiter limiter(inputRate);
    // The silence fed ahead lasts the settling time and 0.05 s more. Starting the limiter at -lead
    // puts the first sample of the file at time 0, where frame 0 begins.
    const auto lead = static_cast<std::int64_t>(std::ceil(
        (acquisition::BandLimiter::kSettle + 0.05L) * static_cast<long double>(inputRate)));
    limiter.Restart(rate, -lead);
    {
        const std::vector<float> silence(static_cast<std::size_t>(lead), 0.0f);
        limiter.Feed(silence.data(), silence.size());
    }
    Feeder feeder(reader, limiter, raw);

    Settings settings = entry;
    settings.sampleRate = converterRate;
    settings.hzPerBin = converterRate / Fourier::kFrameLength;
    // Which minute frame k falls into: one entry for the whole of a short file.
    const bool whole = seconds <= kImportEntrySeconds;
    // A frame belongs to the minute in which it starts. At 5000 samples a second, frame 146 starts
    // at sample 299008 (59.8 s) and is in minute 0; frame 147 starts at 301056 (60.2 s) and opens
    // minute 1.
    const auto minuteOf = [&](std::int64_t k) {
        return whole ? 0
                     : static_cast<std::int64_t>(
                           std::floor(static_cast<double>(k * Fourier::kFrameLength) /
                                      converterRate / kImportEntrySeconds));
    };
    // Times are computed from the sample's index, not added up frame by frame, so rounding does
    // not accumulate. An entry's end and the next one's start come from the same sample and are
    // equal.
    const auto msAt = [&](std::int64_t sample) {
        return startMs + std::llround(static_cast<double>(sample) * 1000.0 / converterRate);
    };

    FrameMeter meter;
    std::vector<analysis::Frame> spectra;
    std::int64_t firstFrame = 0;
    // Needs at least one spectrum. It empties the meter and the spectra, but moving firstFrame on
    // is left to the loop.
    const auto close = [&](std::int64_t lastFrame) {
        const analysis::Recording r = analysis::RecordingOfSpectra(
            spectra,
            analysis::RecordingSettings{at.outputGain, kSpectrumHeight, settings.hzPerBin});
        ImportedEntry e;
        e.fromMs = msAt(firstFrame * Fourier::kFrameLength);
        e.toMs = msAt((lastFrame + 1) * Fourier::kFrameLength);
        e.entry = RecordingEntry(settings, meter, r.coef, r.curve, e.toMs);
        out.entries.push_back(std::move(e));
        meter.Clear();
        spectra.clear();
    };

    analysis::Frame frame;
    for (std::int64_t k = 0; k < frameCount; ++k) {
        // The first test also keeps frame 0 from being compared with a frame -1.
        if (!spectra.empty() && minuteOf(k) != minuteOf(k - 1)) {
            close(k - 1);
            firstFrame = k;
        }
        for (std::int32_t i = 0; i < Fourier::kFrameLength; ++i) {
            const long double t = static_cast<long double>(k * Fourier::kFrameLength + i) / rate;
            feeder.Reach(t);
            // Full scale ±1 is laid around the bias: -1 becomes 0 V, 0 the bias itself, and +1
            // twice the bias.
            const long double volts =
                acquisition::kBiasVolts +
                acquisition::kBiasVolts * static_cast<long double>(limiter.At(t));
            const std::uint8_t code = acquisition::QuantiseVolts(volts);
            frame[static_cast<std::size_t>(i)].re =
                static_cast<long double>(acquisition::SampleVolts(code, at.inputSensitivity));
            frame[static_cast<std::size_t>(i)].im = 0;
        }
        // The meter takes the samples before the transform and the spectrum after it. The
        // transform works in place on the copy in `spectra`, so `frame` stays free for the next
        // round.
        meter.AddCaptured(frame.data());
        analysis::Frame& spectrum = spectra.emplace_back(frame);
        Fourier::Fft(spectrum.data(), Fourier::kFrameLength - 1, 1);
        meter.AddTransformed(spectrum.data());
        if (progress) progress(static_cast<double>(k + 1) / static_cast<double>(frameCount));
    }
    // The loop closes an entry only when a later minute begins, so the last one is closed here.
    // The early return for short files guarantees that it has a frame.
    close(frameCount - 1);
    // Frames stop at the last whole one, and `raw` is still owed the rest of the file.
    feeder.Drain();
    return out;
}

} // namespace journaling
