#include "acquisition/signal_sources.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "acquisition/band_limit.h"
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

namespace {

[[noreturn]] void fail(const std::string& path, const QString& reason) {
    throw rt::Error(QCoreApplication::translate("acquisition", "Soubor WAV „%1“: %2.")
                        .arg(QString::fromStdString(path), reason)
                        .toStdString());
}

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

std::uint32_t le16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

// The recording's file, open for reading: only a regular file, so that a
// device or a pipe can neither hang the start nor fill the memory.
class WavFile {
  public:
    explicit WavFile(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            if (errno == ENOENT)
                fail(path, QCoreApplication::translate("acquisition", "soubor neexistuje"));
            fail(path, QCoreApplication::translate("acquisition", "soubor nelze otevřít (%1)")
                           .arg(fromStd(rt::IoErrorMessage(errno))));
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) readFailed(errno);
        if (S_ISDIR(st.st_mode)) readFailed(EISDIR);
        if (!S_ISREG(st.st_mode))
            fail(path, QCoreApplication::translate(
                           "acquisition", "není to obyčejný soubor (zařízení ani rouru nelze "
                                          "přehrát)"));
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~WavFile() { ::close(fd_); }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    std::uint64_t Size() const { return size_; }

    // Exactly `n` bytes from `offset`; false when the file ends first.
    bool Read(std::uint64_t offset, unsigned char* into, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got =
                ::pread(fd_, into + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                readFailed(errno);
            }
            if (got == 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    [[noreturn]] void readFailed(int err) {
        fail(path_, QCoreApplication::translate("acquisition", "soubor nelze přečíst (%1)")
                        .arg(fromStd(rt::IoErrorMessage(err))));
    }
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

constexpr std::uint32_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// One channel value of one frame, scaled so that full scale is -1..1.
double decode(const unsigned char* p, std::uint32_t format, std::uint32_t bits) {
    if (format == kFloat) {
        if (bits == 32) {
            const std::uint32_t u = le32(p);
            float f;
            std::memcpy(&f, &u, sizeof f);
            return f;
        }
        const std::uint64_t u = le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    }
    switch (bits) {
    case 8:
        return (static_cast<int>(p[0]) - 128) / 128.0; // 8-bit WAV data is unsigned
    case 16:
        return static_cast<std::int16_t>(le16(p)) / 32768.0;
    case 24: {
        std::int32_t s =
            static_cast<std::int32_t>(le16(p) | static_cast<std::uint32_t>(p[2]) << 16);
        if (s & 0x800000) s -= 0x1000000;
        return s / 8388608.0;
    }
    default:
        return static_cast<std::int32_t>(le32(p)) / 2147483648.0;
    }
}

} // namespace

WavSource::WavSource(const std::string& path) {
    // Only the chunk headers, the format and the samples are read, never the
    // whole file at once.
    WavFile file(path);
    const std::uint64_t size = file.Size();
    unsigned char head[12] = {};
    const bool whole = file.Read(0, head, sizeof head);
    const bool riff = size >= 4 && std::memcmp(head, "RIFF", 4) == 0;
    if (riff && !whole)
        fail(path, QCoreApplication::translate("acquisition", "soubor je zkrácený"));
    if (!riff || std::memcmp(head + 8, "WAVE", 4) != 0)
        fail(path, QCoreApplication::translate("acquisition", "není to soubor WAV"));

    std::uint32_t format = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    bool haveFormat = false;
    std::uint64_t dataAt = 0, dataSize = 0;
    bool haveData = false;
    std::uint64_t pos = 12;
    while (pos + 8 <= size && !(haveFormat && haveData)) {
        unsigned char chunk[8];
        if (!file.Read(pos, chunk, sizeof chunk))
            fail(path, QCoreApplication::translate("acquisition", "soubor je zkrácený"));
        const std::uint64_t length = le32(chunk + 4);
        const std::uint64_t body = pos + 8;
        if (length > size - body)
            fail(path, QCoreApplication::translate("acquisition", "soubor je zkrácený"));
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                fail(path, QCoreApplication::translate("acquisition", "soubor je zkrácený"));
            unsigned char f[26] = {};
            if (!file.Read(body, f, static_cast<std::size_t>(std::min<std::uint64_t>(length, 26))))
                fail(path, QCoreApplication::translate("acquisition", "soubor je zkrácený"));
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            blockAlign = le16(f + 12);
            bits = le16(f + 14);
            // The extensible header names the real encoding in its sub-format.
            if (format == kExtensible && length >= 26) format = le16(f + 24);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataAt = body;
            dataSize = length;
            haveData = true;
        }
        pos = body + length + (length & 1);
    }
    if (!haveFormat)
        fail(path, QCoreApplication::translate("acquisition",
                                               "soubor je zkrácený: chybí v něm blok formátu"));
    if (!haveData)
        fail(path, QCoreApplication::translate("acquisition",
                                               "soubor je zkrácený: chybí v něm blok dat"));

    const bool pcm = format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == kFloat && (bits == 32 || bits == 64);
    if (!pcm && !flt)
        fail(path, QCoreApplication::translate(
                       "acquisition", "jeho kódování není podporováno (formát %1, %2 bitů); "
                                      "použijte PCM s 8, 16, 24 nebo 32 bity nebo 32bitová "
                                      "čísla s plovoucí čárkou")
                       .arg(format)
                       .arg(bits));
    if (channels == 0 || rate == 0 || blockAlign != channels * (bits / 8))
        fail(path, QCoreApplication::translate(
                       "acquisition",
                       "jeho blok formátu si odporuje (kanálů %1, %2 Hz, bajtů na snímek %3)")
                       .arg(channels)
                       .arg(rate)
                       .arg(blockAlign));

    const std::uint64_t frames = dataSize / blockAlign;
    if (frames == 0)
        fail(path, QCoreApplication::translate("acquisition", "neobsahuje žádné vzorky"));
    if (frames > kMaxFrames) {
        const std::uint64_t seconds = frames / rate;
        fail(path, QCoreApplication::translate(
                       "acquisition", "je příliš dlouhý (vzorků %1, %2 min %3 s při %4 Hz); "
                                      "přehraje se nejvýše %5 vzorků na kanál, %6 minut při "
                                      "44100 Hz: vystřihněte kratší úsek")
                       .arg(frames)
                       .arg(seconds / 60)
                       .arg(seconds % 60)
                       .arg(rate)
                       .arg(kMaxFrames)
                       .arg(kMaxFrames / 44100 / 60));
    }
    samples_.resize(static_cast<std::size_t>(frames));
    const std::size_t width = bits / 8;
    // In blocks, so that the file's bytes never sit in memory beside the samples.
    constexpr std::size_t kBlockFrames = 16384;
    std::vector<unsigned char> block(kBlockFrames * blockAlign);
    for (std::size_t first = 0; first < frames; first += kBlockFrames) {
        const std::size_t n = std::min<std::size_t>(kBlockFrames, frames - first);
        if (!file.Read(dataAt + first * blockAlign, block.data(), n * blockAlign))
            fail(path, QCoreApplication::translate("acquisition", "soubor je zkrácený"));
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* frame = block.data() + i * blockAlign;
            double sum = 0.0;
            for (std::uint32_t c = 0; c < channels; ++c)
                sum += decode(frame + c * width, format, bits);
            samples_[first + i] = static_cast<float>(sum / channels);
        }
    }
    rate_ = rate;
    limiter_ = std::make_unique<BandLimiter>(static_cast<double>(rate));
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
