#include "analysis/spectrum_features.h"

#include "analysis/true_peaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace features {

std::vector<Band> DefaultBands() {
    return {{"low", 60.0, 150.0},
            {"hum", 150.0, 350.0},
            {"warble", 225.0, 285.0},
            {"roar", 400.0, 700.0},
            {"high", 500.0, 600.0}};
}

double TrueHzPerBin(double sampleRate, double hzPerBin) {
    // The scale the rest of the program shows; only where it falls back to
    // bins is HzPerBin passed on as given, for the caller to judge.
    const analysis::TrueScale scale = analysis::EntryScale(sampleRate, hzPerBin);
    return scale.origin == analysis::ScaleOrigin::Uncalibrated ? hzPerBin : scale.hzPerBin;
}

double PowerDb(double power) {
    return power > 1e-30 ? 10.0 * std::log10(power) : -300.0;
}

namespace {

// The least (or greatest) value within `half` places on either side of each
// place, the window cut at the ends: van Herk's running extreme, three
// comparisons a value whatever the width, and exactly the naive result.
template <typename Pick>
void RunningExtreme(const std::vector<double>& in, std::size_t half, double pad, Pick pick,
                    std::vector<double>& out, std::vector<double>& padded,
                    std::vector<double>& forward, std::vector<double>& backward) {
    const std::size_t n = in.size(), w = 2 * half + 1;
    const std::size_t m = (n + 2 * half + w - 1) / w * w;
    forward.resize(m);
    backward.resize(m);
    // The input padded by `half` on either side, then by whatever fills the
    // last block.
    padded.resize(m);
    std::fill(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(half), pad);
    std::copy(in.begin(), in.end(), padded.begin() + static_cast<std::ptrdiff_t>(half));
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(half + n), padded.end(), pad);
    for (std::size_t block = 0; block < m; block += w) {
        forward[block] = padded[block];
        for (std::size_t i = block + 1; i < block + w; ++i)
            forward[i] = pick(forward[i - 1], padded[i]);
        backward[block + w - 1] = padded[block + w - 1];
        for (std::size_t i = block + w - 1; i-- > block;)
            backward[i] = pick(backward[i + 1], padded[i]);
    }
    out.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = pick(backward[k], forward[k + w - 1]);
}

// What one call works in, kept by each thread from one spectrum to the next.
struct Scratch {
    std::vector<double> power, eroded, clean, smooth, band, prefix, padded, forward, backward;
};

// A morphological opening over 2 half + 1 bins: the least power within
// `half` bins on either side, then the greatest of those. Whatever is
// narrower than the window (a mains line with its leakage, a whistle) is cut
// to the spectrum beside it; a broader peak keeps its shape, only its very
// top flattened.
void CutLines(Scratch& s, std::size_t half) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const auto least = [](double a, double b) { return std::min(a, b); };
    const auto most = [](double a, double b) { return std::max(a, b); };
    RunningExtreme(s.power, half, kInf, least, s.eroded, s.padded, s.forward, s.backward);
    RunningExtreme(s.eroded, half, -kInf, most, s.clean, s.padded, s.forward, s.backward);
}

} // namespace

SpectrumFeatures ComputeFeatures(std::span<const double> magnitudes, std::int32_t firstBin,
                                 double hzPerBin, const std::vector<Band>& bands) {
    SpectrumFeatures f;
    f.bands.resize(bands.size());
    const std::size_t n = magnitudes.size();
    if (n < 3 || !(hzPerBin > 0.0) || !std::isfinite(hzPerBin)) return f;
    const auto hzOf = [&](double k) { return (static_cast<double>(firstBin) + k) * hzPerBin; };
    // The index of the first bin at or above a frequency (n when none).
    const auto indexAt = [&](double hz) {
        const double k = std::ceil(hz / hzPerBin - static_cast<double>(firstBin) - 1e-9);
        return static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(n)));
    };

    thread_local Scratch work;
    std::vector<double>& power = work.power;
    power.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double m = std::isfinite(magnitudes[k]) ? magnitudes[k] : 0.0;
        power[k] = m * m;
    }
    const auto half = static_cast<std::size_t>(std::max(1.0, std::round(7.0 / hzPerBin)));
    CutLines(work, half);
    const std::vector<double>& clean = work.clean;

    std::vector<double>& scratch = work.band;
    std::vector<double>& prefix = work.prefix;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const std::size_t lo = indexAt(bands[b].lowHz);
        const std::size_t hi = indexAt(bands[b].highHz);
        if (hi <= lo || hi - lo < 3) continue;
        const double covered = static_cast<double>(hi - lo) * hzPerBin;
        if (covered < 0.5 * (bands[b].highHz - bands[b].lowHz)) continue;
        double sum = 0.0;
        scratch.assign(clean.begin() + static_cast<std::ptrdiff_t>(lo),
                       clean.begin() + static_cast<std::ptrdiff_t>(hi));
        for (const double p : scratch)
            sum += p;
        const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
        std::nth_element(scratch.begin(), mid, scratch.end());
        f.bands[b].levelDb = PowerDb(sum / static_cast<double>(hi - lo));
        f.bands[b].floorDb = PowerDb(*mid);
    }

    const std::size_t from = indexAt(kLowestHz);
    if (from < n) {
        double sum = 0.0, moment = 0.0;
        for (std::size_t k = from; k < n; ++k) {
            sum += clean[k];
            moment += clean[k] * hzOf(static_cast<double>(k));
        }
        f.totalDb = PowerDb(sum / static_cast<double>(n - from));
        if (sum > 0.0) f.centroidHz = moment / sum;
    }

    // The fundamental: the candidate whose first three harmonics hold the most
    // power, the higher ones weighted less so that half the true pitch (whose
    // even harmonics are the true ones) does not win.
    std::vector<double>& smooth = work.smooth;
    smooth.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = clean[k > 0 ? k - 1 : k], c = clean[k + 1 < n ? k + 1 : k];
        smooth[k] = 0.25 * a + 0.5 * clean[k] + 0.25 * c;
    }
    // The m-th harmonic of bin firstBin + c lies on bin m (firstBin + c):
    // index m (firstBin + c) - firstBin, 0 beyond the spectrum.
    const auto harmonic = [&](std::size_t c, std::int64_t m) {
        const std::int64_t k =
            m * (static_cast<std::int64_t>(firstBin) + static_cast<std::int64_t>(c)) -
            static_cast<std::int64_t>(firstBin);
        return k >= 0 && k < static_cast<std::int64_t>(n) ? smooth[static_cast<std::size_t>(k)]
                                                          : 0.0;
    };
    const std::size_t c0 = indexAt(kFundamentalLowHz);
    const std::size_t c1 = std::min(n, indexAt(kFundamentalHighHz));
    std::size_t best = n;
    double bestScore = 0.0;
    for (std::size_t c = c0; c < c1; ++c) {
        const double s = smooth[c] + 0.5 * harmonic(c, 2) + (1.0 / 3.0) * harmonic(c, 3);
        if (best == n || s > bestScore) {
            best = c;
            bestScore = s;
        }
    }
    if (best < n && bestScore > 0.0) {
        // The cut flattened the peak's top over the window: its centre is
        // the centroid of what stands above the lowest power around it.
        const std::size_t lo = best >= 2 * half ? best - 2 * half : 0;
        const std::size_t hi = std::min(n - 1, best + 2 * half);
        const double base = *std::min_element(smooth.begin() + static_cast<std::ptrdiff_t>(lo),
                                              smooth.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
        double weight = 0.0, moment = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) {
            weight += smooth[k] - base;
            moment += (smooth[k] - base) * static_cast<double>(k);
        }
        const double at = weight > 0.0 ? moment / weight : static_cast<double>(best);
        f.fundamentalHz = hzOf(at);
        f.fundamentalDb = PowerDb(smooth[best]);
    }

    // The hum's contrast: of the centres within the hum band, the one whose
    // core stands highest over its flanks (searched on its own, so that wind
    // rising towards the low end cannot pull it off the hum).
    {
        const auto bins = [&](double hz) {
            return static_cast<std::size_t>(std::lround(hz / hzPerBin));
        };
        const std::size_t core = bins(kHumCoreHz), nearBins = bins(kHumFlankNearHz),
                          farBins = std::max(bins(kHumFlankFarHz), nearBins + 1);
        prefix.resize(n + 1);
        prefix[0] = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            prefix[k + 1] = prefix[k] + clean[k];
        const auto sum = [&](std::size_t from, std::size_t to) {
            return prefix[to + 1] - prefix[from];
        };
        const std::size_t lo = std::max(indexAt(kFundamentalLowHz), farBins);
        const std::size_t hi = std::min(indexAt(kHumHighHz), n > farBins ? n - farBins : 0);
        double bestCore = 0.0, bestFlank = 0.0;
        bool found = false;
        for (std::size_t c = lo; c < hi; ++c) {
            const double coreMean = sum(c - core, c + core) / static_cast<double>(2 * core + 1);
            const double flankMean =
                (sum(c - farBins, c - nearBins) + sum(c + nearBins, c + farBins)) /
                static_cast<double>(2 * (farBins - nearBins + 1));
            if (!found || coreMean * bestFlank > bestCore * flankMean) {
                bestCore = coreMean;
                bestFlank = flankMean;
                found = true;
            }
        }
        if (found) {
            f.humFlankDb = PowerDb(bestFlank);
            f.humContrastDb = PowerDb(bestCore) - f.humFlankDb;
        }
    }

    // The strongest local maxima of the magnitudes as recorded (what is not
    // a number counts as nothing, as above).
    std::span<const double> recorded = magnitudes;
    if (!std::all_of(magnitudes.begin(), magnitudes.end(),
                     [](double m) { return std::isfinite(m); })) {
        work.band.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            work.band[k] = std::isfinite(magnitudes[k]) ? magnitudes[k] : 0.0;
        recorded = work.band;
    }
    for (const analysis::TruePeak& p :
         analysis::StrongestPeaks(recorded, hzPerBin, kPeakCount, firstBin))
        f.peaks.push_back({p.hz, 20.0 * std::log10(p.magnitude)});
    return f;
}

} // namespace features
