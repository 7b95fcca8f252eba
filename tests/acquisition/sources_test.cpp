// The synthetic hive and the pure tone as the analyser will see them: frames
// of 2048 codes at a fixed converter clock, and their spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/pacing.h"
#include "acquisition/signal_sources.h"

namespace {

// Samples a signal source into a frame of converter codes, turns that frame into bin magnitudes
// with a directly summed Fourier transform, and checks where the peaks fall. frame() feeds
// spectrum(), and strongestFrom() and peaks() search its result. Bin k stands for k * rate / 2048
// Hz, so at 2800 Hz a bin is about 1.37 Hz wide and a frame lasts about 0.73 s. The remaining
// tests skip the transform and look at volts, codes or voice frequencies directly.
constexpr int kFrame = 2048;

// Each instant is computed from the index, not by adding up steps, so no rounding error builds up
// along the frame, even for a start far from zero.
std::vector<std::uint8_t> frame(acquisition::SignalSource& source, long double rate,
                                long double start = 0.0L) {
    std::vector<std::uint8_t> codes(kFrame);
    for (int k = 0; k < kFrame; ++k)
        codes[k] = acquisition::QuantiseVolts(source.Volts(start + k / rate));
    return codes;
}

// Magnitudes of bins 0..1023 of the unscaled transform, as the window computes them.
std::vector<double> spectrum(const std::vector<std::uint8_t>& codes) {
    // The 2048 roots of unity are built on the first call and shared by later ones, so the double
    // loop below needs no sine or cosine of its own.
    static const std::vector<std::complex<double>> turn = [] {
        std::vector<std::complex<double>> t(kFrame);
        for (int n = 0; n < kFrame; ++n)
            t[n] = std::polar(1.0, -2.0 * M_PI * n / kFrame);
        return t;
    }();
    std::vector<double> magnitude(kFrame / 2);
    for (int k = 0; k < kFrame / 2; ++k) {
        std::complex<double> sum = 0.0;
        // The root repeats every 2048 steps, so k * n is reduced modulo the frame: k = 3, n = 1000
        // gives 3000, entry 952. Codes are scaled back to 0..5 V with their mean left in, which
        // puts about 2.5 * 2048 = 5120 into bin 0. Searches must therefore start above bin 0.
        for (int n = 0; n < kFrame; ++n)
            sum += (5.0 * codes[n] / 255.0) * turn[(static_cast<long>(k) * n) % kFrame];
        magnitude[k] = std::abs(sum);
    }
    return magnitude;
}

// Returns a bin number counted from the start of m, not from first. Of equal bins the lowest wins.
// If first equals the size, the result is the size itself, which is not a valid bin.
int strongestFrom(const std::vector<double>& m, int first) {
    return static_cast<int>(std::max_element(m.begin() + first, m.end()) - m.begin());
}

// The strongest local maxima from bin 10 up, at least `apart` bins from each
// other and from every bin in `avoid`.
std::vector<int> peaks(const std::vector<double>& m, int count, int apart, std::vector<int> avoid) {
    std::vector<int> candidates;
    // Both neighbours must exist, hence the k + 1 bound. With >= two equal neighbours can both
    // qualify; the spacing rule below then keeps just one of them.
    for (int k = 10; k + 1 < static_cast<int>(m.size()); ++k)
        if (m[k] >= m[k - 1] && m[k] >= m[k + 1]) candidates.push_back(k);
    std::sort(candidates.begin(), candidates.end(), [&](int a, int b) { return m[a] > m[b]; });
    std::vector<int> chosen;
    for (int k : candidates) {
        if (static_cast<int>(chosen.size()) == count) break;
        // One list serves both rules, because each chosen bin joins avoid. The distance test
        // includes apart itself: with apart = 8, bin 50 blocks 42 to 58. When too few candidates
        // survive, fewer than count bins come back.
        const bool near = std::any_of(avoid.begin(), avoid.end(),
                                      [&](int a) { return std::abs(a - k) <= apart; });
        if (near) continue;
        chosen.push_back(k);
        avoid.push_back(k);
    }
    return chosen;
}

TEST(SyntheticHive, TheSameSeedGivesTheSameHiveAndAnotherSeedAnother) {
    acquisition::SyntheticHive a(7), b(7), c(8);
    int differ = 0;
    for (int k = 0; k < 1000; ++k) {
        const long double t = k / 2800.0L;
        const long double va = a.Volts(t);
        // Exact equality is meant: two hives of one seed must run the same arithmetic, with no
        // tolerance to hide hidden state.
        ASSERT_EQ(va, b.Volts(t)) << k;
        if (va != c.Volts(t)) ++differ;
    }
    // Not one instant may agree, so the seed has to matter already at t = 0.
    EXPECT_EQ(differ, 1000);
}

TEST(SyntheticHive, StaysAroundMidLevelAndNeverClips) {
    for (std::uint64_t seed : {1u, 2u, 99u}) {
        acquisition::SyntheticHive hive(seed);
        int low = 255, high = 0;
        long double sum = 0.0L;
        // 504000 samples for each seed.
        constexpr int n = 3 * 60 * 2800; // three minutes: every drift goes round
        for (int k = 0; k < n; ++k) {
            const int code = acquisition::QuantiseVolts(hive.Volts(k / 2800.0L));
            low = std::min(low, code);
            high = std::max(high, code);
            sum += code;
        }
        // Codes 0 and 255 count as clipped, so the extremes must stay within 1..254.
        EXPECT_GT(low, 0) << "seed " << seed;
        EXPECT_LT(high, 255) << "seed " << seed;
        EXPECT_GT(high - low, 120) << "a signal that uses the converter, seed " << seed;
        // 127.5 is the middle of the code range, that is 2.5 V.
        EXPECT_NEAR(static_cast<double>(sum / n), 127.5, 1.0) << "seed " << seed;
    }
}

// What "Kalibrace 50Hz" relies on: from bin 10 up the mains hum is the
// strongest bin, and the colony shows its strongest peaks between 100 and 600 Hz.
TEST(SyntheticHive, MainsHumIsTheStrongestPeakAndTheColonyHumsBetween100And600Hz) {
    for (std::uint64_t seed : {1u, 2u, 77u}) {
        // The rates around the default move the hum to other bins: 50 Hz falls near bin 37.9 at
        // 2700 Hz and near 35.3 at 2900 Hz. The result must not depend on a lucky alignment.
        for (long double rate : {2700.0L, acquisition::kDefaultRateHz, 2900.0L}) {
            for (long double start : {0.0L, 41.0L, 317.0L}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << ", " << rate << " Hz, from " << start << " s");
                acquisition::SyntheticHive hive(seed);
                const std::vector<double> m = spectrum(frame(hive, rate, start));
                const double hzPerBin = static_cast<double>(rate / kFrame);
                const int hum = strongestFrom(m, 10);
                EXPECT_NEAR(hum * hzPerBin, 50.0, hzPerBin);
                // With a spacing of 8, the extra entries widen the blocked zone to 16 bins on each
                // side of the hum, so its leakage is not taken for a voice. For a hum at bin 37
                // that blocks 21 to 53.
                for (int k : peaks(m, 3, 8, {hum, hum - 4, hum + 4, hum - 8, hum + 8})) {
                    EXPECT_GE(k * hzPerBin, 100.0) << "bin " << k;
                    EXPECT_LE(k * hzPerBin, 600.0) << "bin " << k;
                }
            }
        }
    }
}

TEST(SyntheticHive, PitchDriftsSlowlyInsideTheColonyBand) {
    acquisition::SyntheticHive hive(3);
    ASSERT_GE(hive.Voices().size(), 3u);
    for (const auto& v : hive.Voices()) {
        long double low = 1e9L, high = 0.0L, fastest = 0.0L;
        long double previous = acquisition::SyntheticHive::VoiceFrequency(v, 0.0L);
        // Steps of 0.5 are exact in binary, so t reaches 600 exactly and the last instant is
        // included.
        for (long double t = 0.0L; t <= 600.0L; t += 0.5L) {
            const long double f = acquisition::SyntheticHive::VoiceFrequency(v, t);
            low = std::min(low, f);
            high = std::max(high, f);
            fastest = std::max(fastest, std::fabs(f - previous));
            previous = f;
        }
        EXPECT_GE(low, 200.0L);
        EXPECT_LE(high, 300.0L);
        EXPECT_GT(high - low, 0.015L * low) << "the pitch drifts";
        // Over a frame of about 0.73 s this bound allows less than 0.73 Hz of drift, so a voice
        // stays a narrow peak.
        EXPECT_LT(fastest, 0.5L) << "Hz per half second: less than a bin within a frame";
    }
}

TEST(SyntheticHive, EachVoiceSoundsAtItsDriftingFrequency) {
    // The phase is the integral of the drifting pitch: the loudest voice's peak
    // must sit where its instantaneous frequency says, at any time.
    acquisition::SyntheticHive hive(4);
    const auto loudest =
        *std::max_element(hive.Voices().begin(), hive.Voices().end(),
                          [](const auto& a, const auto& b) { return a.amplitude < b.amplitude; });
    const long double rate = acquisition::kDefaultRateHz;
    for (long double start : {0.0L, 37.0L, 211.0L, 5000.0L}) {
        // The pitch moves during the frame, so its value halfway through stands for the whole
        // frame.
        const long double middle = start + kFrame / rate / 2.0L;
        const double expected = static_cast<double>(
            acquisition::SyntheticHive::VoiceFrequency(loudest, middle) * kFrame / rate);
        const std::vector<double> m = spectrum(frame(hive, rate, start));
        const int centre = static_cast<int>(std::lround(expected));
        // Looking only three bins either way keeps the hum and distant voices from winning. The
        // window is wider than the tolerance of one bin, so a misplaced peak can still fail the
        // test. For 250 Hz at 2800 Hz, expected is 182.9 and bins 180 to 186 are searched.
        int best = centre - 3;
        for (int k = centre - 3; k <= centre + 3; ++k)
            if (m[k] > m[best]) best = k;
        EXPECT_NEAR(best, expected, 1.0) << "frame from " << start << " s";
    }
}

TEST(PureTone, IsASineOfTheGivenFrequencyAroundMidLevel) {
    for (long double hz : {50.0L, 440.0L, 997.0L}) {
        acquisition::PureTone tone(hz);
        const std::vector<std::uint8_t> codes = frame(tone, 2800.0L);
        const auto [low, high] = std::minmax_element(codes.begin(), codes.end());
        // 102 codes are 102 * 5 / 255 = 2 V, so the tone swings from 0.5 V to 4.5 V.
        EXPECT_NEAR(*low, 128 - 102, 1) << hz;
        EXPECT_NEAR(*high, 128 + 102, 1) << hz;
        const std::vector<double> m = spectrum(codes);
        // Starting at bin 1 leaves out the constant level. At this rate 50, 440 and 997 Hz are
        // expected near bins 36.6, 321.8 and 729.2.
        EXPECT_NEAR(strongestFrom(m, 1), static_cast<double>(hz * kFrame / 2800.0L), 1.0) << hz;
    }
}

} // namespace
