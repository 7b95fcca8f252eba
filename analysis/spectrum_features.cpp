#include "analysis/spectrum_features.h"

#include <algorithm>
#include <cmath>

namespace features {

std::vector<Band> DefaultBands() {
    return {{"low", 60.0, 150.0},
            {"hum", 150.0, 350.0},
            {"warble", 225.0, 285.0},
            {"roar", 400.0, 700.0},
            {"high", 500.0, 600.0}};
}

double TrueHzPerBin(double sampleRate, double hzPerBin) {
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate / 2048.0 : hzPerBin;
}

double PowerDb(double power) {
    return power > 1e-30 ? 10.0 * std::log10(power) : -300.0;
}

namespace {

// A morphological opening over 2 half + 1 bins: the least power within
// `half` bins on either side, then the greatest of those. Whatever is
// narrower than the window (a mains line with its leakage, a whistle) is cut
// to the spectrum beside it; a broader peak keeps its shape, only its very
// top flattened. Branch-free minima and maxima: cheap.
std::vector<double> CutLines(const std::vector<double>& power, std::size_t half) {
    const std::size_t n = power.size();
    std::vector<double> eroded(n), out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k >= half ? k - half : 0, hi = std::min(n - 1, k + half);
        double m = power[lo];
        for (std::size_t j = lo + 1; j <= hi; ++j)
            m = std::min(m, power[j]);
        eroded[k] = m;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k >= half ? k - half : 0, hi = std::min(n - 1, k + half);
        double m = eroded[lo];
        for (std::size_t j = lo + 1; j <= hi; ++j)
            m = std::max(m, eroded[j]);
        out[k] = m;
    }
    return out;
}

// Parabolic vertex offset (-0.5..0.5) of three neighbouring values.
double VertexOffset(double a, double b, double c) {
    const double d = a - 2.0 * b + c;
    if (!(d < 0.0)) return 0.0;
    return std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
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

    std::vector<double> power(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double m = std::isfinite(magnitudes[k]) ? magnitudes[k] : 0.0;
        power[k] = m * m;
    }
    const auto half = static_cast<std::size_t>(std::max(1.0, std::round(7.0 / hzPerBin)));
    const std::vector<double> clean = CutLines(power, half);

    std::vector<double> scratch, prefix;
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
    std::vector<double> smooth(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = clean[k > 0 ? k - 1 : k], c = clean[k + 1 < n ? k + 1 : k];
        smooth[k] = 0.25 * a + 0.5 * clean[k] + 0.25 * c;
    }
    const auto powerNear = [&](double hz) {
        const double k = hz / hzPerBin - static_cast<double>(firstBin) + 0.5;
        if (k < 0.0 || k >= static_cast<double>(n)) return 0.0;
        return smooth[static_cast<std::size_t>(k)];
    };
    const std::size_t c0 = indexAt(kFundamentalLowHz);
    const std::size_t c1 = std::min(n, indexAt(kFundamentalHighHz));
    std::vector<double> score;
    score.reserve(c1 > c0 ? c1 - c0 : 0);
    std::size_t best = n;
    for (std::size_t c = c0; c < c1; ++c) {
        const double hz = hzOf(static_cast<double>(c));
        const double s = smooth[c] + 0.5 * powerNear(2.0 * hz) + (1.0 / 3.0) * powerNear(3.0 * hz);
        score.push_back(s);
        if (best == n || s > score[best - c0]) best = c;
    }
    if (best < n && score[best - c0] > 0.0) {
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

    // The strongest local maxima of the magnitudes as recorded.
    std::vector<std::size_t> maxima;
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (power[k] > power[k - 1] && power[k] >= power[k + 1]) maxima.push_back(k);
    const std::size_t keep = std::min(kPeakCount, maxima.size());
    std::partial_sort(maxima.begin(), maxima.begin() + static_cast<std::ptrdiff_t>(keep),
                      maxima.end(), [&](std::size_t a, std::size_t b) {
                          return power[a] > power[b] || (power[a] == power[b] && a < b);
                      });
    for (std::size_t i = 0; i < keep; ++i) {
        const std::size_t k = maxima[i];
        const double a = PowerDb(power[k - 1]), b = PowerDb(power[k]), c = PowerDb(power[k + 1]);
        const double offset = VertexOffset(a, b, c);
        const double db = b - 0.25 * (a - c) * offset;
        f.peaks.push_back({hzOf(static_cast<double>(k) + offset), db});
    }
    return f;
}

} // namespace features
