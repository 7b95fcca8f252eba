#include "acquisition/audio_source.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sound_system.h"

namespace acquisition {

// ---- live sound from a ring -------------------------------------------------

namespace {

// Outside a frame, a burst of requests after this long a pause starts at the present.
constexpr long double kBurstPause = 0.005L;
// Samples a burst outside a frame is assumed to take (the level meter reads 10).
constexpr int kBurstSamples = 32;
// A frame that catches up with the present waits for the sound this long at most.
constexpr long double kLongestWait = 0.2L;
constexpr std::size_t kChunk = 4096;
// Sound in the ring before a frame is worth taking: the band limiter's settling
// and more than the longest frame at the slowest pace the monitor waits for.
constexpr long double kReadySeconds = BandLimiter::kSettle + 0.5L;
// A device whose last sound is older than this has stopped delivering.
constexpr long double kQuietSeconds = 1.0L;

} // namespace

LiveSoundSource::LiveSoundSource() : chunk_(kChunk) {}
LiveSoundSource::~LiveSoundSource() = default;

void LiveSoundSource::Begin(double inputRate, long double ringSeconds) {
    inputRate_ = inputRate;
    ring_ = std::make_unique<SampleRing>(
        static_cast<std::size_t>(static_cast<long double>(inputRate) * ringSeconds));
    limiter_ = std::make_unique<BandLimiter>(inputRate);
    anchored_ = false;
}

void LiveSoundSource::Silence() {
    ring_.reset();
    limiter_.reset();
    anchored_ = false;
}

long double LiveSoundSource::BufferedSeconds() const {
    if (!ring_ || inputRate_ <= 0.0) return 0.0L;
    const std::uint64_t n = std::min<std::uint64_t>(ring_->Written(), ring_->Capacity());
    return static_cast<long double>(n) / inputRate_;
}

bool LiveSoundSource::DeliversSignal() const {
    return BufferedSeconds() >= kReadySeconds;
}

void LiveSoundSource::FrameBegins(std::int32_t samples, long double longestInterval) {
    rate_.Announce(longestInterval);
    frameStarts_ = samples > 0;
    frameSamples_ = samples;
    frameSpan_ = longestInterval > 0.0L ? longestInterval * (samples - 1) : 0.0L;
}

void LiveSoundSource::pull() {
    const std::uint64_t written = ring_->Written();
    auto next = static_cast<std::uint64_t>(limiter_->NextInput());
    while (next < written) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, written - next));
        if (!ring_->Read(next, chunk_.data(), n))
            return; // overwritten: the next anchor starts anew
        limiter_->Feed(chunk_.data(), n);
        next += n;
    }
}

void LiveSoundSource::anchor(long double t, long double span) {
    const auto written = static_cast<std::int64_t>(ring_->Written());
    const auto oldest =
        std::max<std::int64_t>(0, written - static_cast<std::int64_t>(ring_->Capacity()) + 1);
    // Enough sound before the frame for the filters to settle, and their delay.
    const auto wanted =
        written - static_cast<std::int64_t>((span + BandLimiter::kSettle + 0.5L) * inputRate_);
    const std::int64_t first = std::max(oldest, wanted);
    const long double hz = rate_.Hz();
    if (!limiter_->Running() || limiter_->NextInput() < first || limiter_->NextInput() > written ||
        std::fabs(hz / limiter_->ConverterRate() - 1.0L) > 0.02L)
        limiter_->Restart(hz, first);
    pull();
    // A millisecond short of the newest, so that rounding in the instants
    // never makes the last request wait for sound to come.
    long double start = limiter_->Latest() - span - 0.001L;
    // A ring that holds less than a frame: the frame begins with the oldest
    // sound and waits for the rest.
    start = std::max(start, limiter_->Earliest());
    offset_ = start - t;
    anchored_ = true;
}

bool LiveSoundSource::reach(long double at) {
    if (at <= limiter_->Latest()) return true;
    pull();
    return at <= limiter_->Latest();
}

long double LiveSoundSource::Volts(long double t) {
    if (!ring_ || ring_->Written() == 0) return kBiasVolts;
    rate_.Request(t);
    const long double now = SteadySeconds();
    if (frameStarts_) {
        frameStarts_ = false;
        frameLeft_ = frameSamples_;
        const long double span = frameSpan_ > 0.0L
                                     ? frameSpan_
                                     : static_cast<long double>(frameSamples_ - 1) / rate_.Hz();
        anchor(t, span);
        waitedUntil_ = now + kLongestWait;
    } else if (frameLeft_ <= 0 &&
               (!anchored_ || now - lastReal_ > kBurstPause || !reach(t + offset_))) {
        anchor(t, kBurstSamples / rate_.Hz());
        waitedUntil_ = now;
    }
    lastReal_ = now;
    if (frameLeft_ > 0) --frameLeft_;

    const long double at = t + offset_;
    // The sound device delivers in blocks; a frame that overtakes the
    // present waits for the next one, briefly, and else holds its last value.
    while (!reach(at) && SteadySeconds() < waitedUntil_)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (at <= limiter_->Latest() && at >= limiter_->Earliest())
        lastValue_ = static_cast<long double>(limiter_->At(at));
    return kBiasVolts + kBiasVolts * lastValue_;
}

// ---- the sound card ---------------------------------------------------------

std::vector<AudioInput> AudioInputs(std::string* failure) {
    std::string why;
    SoundSystem* sound = Sound(why);
    if (!sound && failure) *failure = why;
    return sound ? sound->Inputs() : std::vector<AudioInput>{};
}

AudioSource::AudioSource(std::string device) : spec_(std::move(device)) {}

AudioSource::~AudioSource() {
    stop();
}

std::string AudioSource::InputDescription() const {
    return device_ ? device_->Description() : std::string();
}

void AudioSource::stop() {
    if (!device_) return;
    device_.reset(); // the device thread lets go of the ring
    failed_ = false;
    Silence();
}

void AudioSource::fail(const std::string& key, const std::string& message) {
    Silence();
    acquisition::ReportFailure(key, message);
}

void AudioSource::Restart() {
    // An input that still runs goes on; one that failed, or never started,
    // is looked for again.
    std::string reported;
    if (device_ && !failed_ && !device_->Failed(reported)) return;
    stop();
    if (!QCoreApplication::instance()) return;
    const std::string key = "audio:" + spec_;
    std::string why;
    SoundSystem* sound = Sound(why);
    if (!sound) {
        fail(key, QCoreApplication::translate("acquisition",
                                              "Zvukový vstup nelze otevřít: %1. Port čte ticho; "
                                              "modul patří k programu, nainstalujte program znovu.")
                      .arg(QString::fromStdString(why))
                      .toStdString());
        return;
    }
    SoundSystem::Outcome outcome = SoundSystem::Outcome::NotFound;
    device_ = sound->Start(
        spec_,
        [this](double rate) {
            Begin(rate);
            return Ring();
        },
        outcome);
    if (outcome == SoundSystem::Outcome::NoInputs) {
        fail(key, QCoreApplication::translate(
                      "acquisition", "Žádný zvukový vstup není k dispozici (neběží zvukový "
                                     "server, nebo nemá žádný vstup): port čte ticho.")
                      .toStdString());
        return;
    }
    if (!device_) {
        fail(key, QCoreApplication::translate("acquisition",
                                              "Zvukový vstup „%1“ neexistuje (vstupy vypíše "
                                              "hive-analyzer --list-audio): port čte ticho.")
                      .arg(QString::fromStdString(spec_))
                      .toStdString());
        return;
    }
    seenWritten_ = 0;
    seenAt_ = SteadySeconds();
}

bool AudioSource::DeliversSignal() const {
    if (!device_ || failed_ || !LiveSoundSource::DeliversSignal()) return false;
    // Sound that came lately: what the device has written since last seen.
    const long double now = SteadySeconds();
    const std::uint64_t written = Ring() ? Ring()->Written() : 0;
    if (written != seenWritten_) {
        seenWritten_ = written;
        seenAt_ = now;
    }
    return now - seenAt_ <= kQuietSeconds;
}

long double AudioSource::Volts(long double t) {
    if (device_) {
        // A device that reports an error, or that stops delivering for two
        // seconds (its sound server gone), is given up until the port is
        // opened again.
        const long double now = SteadySeconds();
        const std::uint64_t written = Ring() ? Ring()->Written() : 0;
        if (written != seenWritten_) {
            seenWritten_ = written;
            seenAt_ = now;
        }
        std::string why;
        if (device_->Failed(why)) {
            failed_ = true;
        } else if (now - seenAt_ > 2.0L) {
            why = QCoreApplication::translate("acquisition", "nedodává žádný zvuk").toStdString();
            failed_ = true;
        }
        if (failed_) {
            const std::string description = device_->Description();
            stop();
            acquisition::ReportFailure(
                "audio:" + spec_ + " stopped",
                QCoreApplication::translate("acquisition",
                                            "Zvukový vstup „%1“ přestal fungovat (%2): "
                                            "port čte ticho, dokud nebude znovu "
                                            "otevřen.")
                    .arg(QString::fromStdString(description), QString::fromStdString(why))
                    .toStdString());
            return kBiasVolts;
        }
    }
    return LiveSoundSource::Volts(t);
}

} // namespace acquisition
