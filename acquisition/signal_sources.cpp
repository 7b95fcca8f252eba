#include "acquisition/signal_sources.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>

#include "acquisition/band_limit.h"
#include "acquisition/wav_reader.h"
#include "runtime/runtime.h"

namespace acquisition {

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Uniform in [0, 1) from the top 53 bits.
long double unit(std::uint64_t& state) {
    return static_cast<long double>(splitmix(state) >> 11) / 9007199254740992.0L;
}

long double between(std::uint64_t& state, long double lo, long double hi) {
    return lo + (hi - lo) * unit(state);
}

// The angle of `cycles` turns, reduced first so that long runs keep their precision.
long double turnsToAngle(long double cycles) {
    return kTwoPi * (cycles - std::floor(cycles));
}

} // namespace

// ---- synthetic hive ---------------------------------------------------------

SyntheticHive::SyntheticHive(std::uint64_t seed) : state_(seed) {
    // Three groups of bees around 230, 250 and 275 Hz, the middle one loudest;
    // with their drift of 1 to 1.5 % they stay at least 5 bins apart at 2.8 kHz.
    struct Layout {
        long double frequency, amplitude;
    };
    constexpr Layout layout[] = {{230.0L, 0.17L}, {251.0L, 0.25L}, {275.0L, 0.14L}};
    for (const Layout& l : layout) {
        Voice v;
        v.frequency = l.frequency + between(state_, -3.0L, 3.0L);
        v.amplitude = l.amplitude * between(state_, 0.9L, 1.1L);
        v.pitchDrift = between(state_, 0.010L, 0.015L);
        v.pitchPeriod = between(state_, 90.0L, 150.0L);
        v.pitchPhase = between(state_, 0.0L, kTwoPi);
        v.cosPitchPhase = std::cos(v.pitchPhase);
        v.levelDrift = between(state_, 0.15L, 0.25L);
        v.levelPeriod = between(state_, 50.0L, 90.0L);
        v.levelPhase = between(state_, 0.0L, kTwoPi);
        v.phase = between(state_, 0.0L, kTwoPi);
        voices_.push_back(v);
    }
    mainsPhase_ = between(state_, 0.0L, kTwoPi);
}

long double SyntheticHive::VoiceFrequency(const Voice& v, long double t) {
    return v.frequency *
           (1.0L + v.pitchDrift * std::sin(kTwoPi * t / v.pitchPeriod + v.pitchPhase));
}

long double SyntheticHive::noise() {
    long double sum = 0.0L;
    for (int k = 0; k < 4; ++k)
        sum += unit(state_) - 0.5L;
    return kNoiseScale * sum;
}

long double SyntheticHive::Volts(long double t) {
    // Time and phases in extended so that hours of run keep their precision; the
    // sines themselves in double, far finer than the converter's 8 bits.
    long double v =
        kBiasVolts +
        kMainsVolts * std::sin(static_cast<double>(turnsToAngle(kMainsHz * t) + mainsPhase_));
    for (const Voice& voice : voices_) {
        // The phase is the integral of the drifting frequency, in closed form.
        const long double w = kTwoPi / voice.pitchPeriod;
        const double drift = std::cos(static_cast<double>(w * t + voice.pitchPhase));
        const long double cycles =
            voice.frequency *
            (t - voice.pitchDrift / w * (static_cast<long double>(drift) - voice.cosPitchPhase));
        const double theta = static_cast<double>(turnsToAngle(cycles) + voice.phase);
        const long double level =
            voice.amplitude *
            (1.0L + voice.levelDrift * static_cast<long double>(std::sin(static_cast<double>(
                                           kTwoPi * t / voice.levelPeriod + voice.levelPhase))));
        const double s1 = std::sin(theta), c1 = std::cos(theta);
        const double s2 = 2.0 * s1 * c1, c2 = c1 * c1 - s1 * s1;
        const double s3 = s2 * c1 + c2 * s1, c3 = c2 * c1 - s2 * s1;
        const double s4 = s3 * c1 + c3 * s1;
        v += level * static_cast<long double>(s1 + kHarmonics[0] * s2 + kHarmonics[1] * s3 +
                                              kHarmonics[2] * s4);
    }
    return v + noise();
}

// ---- pure tone --------------------------------------------------------------

PureTone::PureTone(long double frequency, long double amplitude)
    : frequency_(frequency), amplitude_(amplitude) {}

long double PureTone::Volts(long double t) {
    return kBiasVolts + amplitude_ * static_cast<long double>(std::sin(
                                         static_cast<double>(turnsToAngle(frequency_ * t))));
}

// ---- WAV file ---------------------------------------------------------------

WavSource::WavSource(const std::string& path) {
    // Read in blocks, so that the file's bytes never sit in memory beside the samples.
    WavReader reader(path);
    const WavFormat& f = reader.Format();
    if (f.frames > kMaxFrames) {
        const std::uint64_t seconds = f.frames / f.rate;
        throw rt::Error(
            QCoreApplication::translate("acquisition", "Soubor WAV „%1“: %2.")
                .arg(QString::fromStdString(path),
                     QCoreApplication::translate(
                         "acquisition", "je příliš dlouhý (vzorků %1, %2 min %3 s při %4 Hz); "
                                        "přehraje se nejvýše %5 vzorků na kanál, %6 minut při "
                                        "44100 Hz: vystřihněte kratší úsek")
                         .arg(f.frames)
                         .arg(seconds / 60)
                         .arg(seconds % 60)
                         .arg(f.rate)
                         .arg(kMaxFrames)
                         .arg(kMaxFrames / 44100 / 60))
                .toStdString());
    }
    samples_.resize(static_cast<std::size_t>(f.frames));
    reader.Read(samples_.data(), samples_.size());
    rate_ = f.rate;
    limiter_ = std::make_unique<BandLimiter>(static_cast<double>(rate_));
    converterRate_ = std::make_unique<ConverterRate>();
}

WavSource::~WavSource() = default;

void WavSource::FrameBegins(std::int32_t, long double longestInterval) {
    converterRate_->Announce(longestInterval);
    frameStarts_ = true;
}

void WavSource::feed(std::int64_t upTo) {
    // The recording repeats without end: raw sample k is sample k mod n.
    const auto n = static_cast<std::int64_t>(samples_.size());
    while (limiter_->NextInput() < upTo) {
        const std::int64_t next = limiter_->NextInput();
        const std::int64_t at = ((next % n) + n) % n;
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>({n - at, upTo - next, static_cast<std::int64_t>(4096)}));
        limiter_->Feed(samples_.data() + at, count);
    }
}

long double WavSource::Volts(long double t) {
    converterRate_->Request(t);
    const long double hz = converterRate_->Hz();
    const long double rate = static_cast<long double>(rate_);
    // A fresh stream, settled before t, on the first request, after a jump
    // the filters would take long to catch up with, and at a frame whose
    // rate has moved away from the filters'.
    const bool moved = frameStarts_ && std::fabs(hz / limiter_->ConverterRate() - 1.0L) > 0.02L;
    frameStarts_ = false;
    if (!limiter_->Running() || moved || t < limiter_->Earliest() || t > limiter_->Latest() + 1.0L)
        limiter_->Restart(
            hz, static_cast<std::int64_t>(std::floor((t - BandLimiter::kSettle - 0.05L) * rate)));
    while (t > limiter_->Latest())
        feed(limiter_->NextInput() + 4096);
    return kBiasVolts + kBiasVolts * static_cast<long double>(limiter_->At(t));
}

} // namespace acquisition
