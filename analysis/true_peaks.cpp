#include "analysis/true_peaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/bins.h"

namespace analysis {

TrueScale EntryScale(double sampleRate, double hzPerBin) {
    TrueScale s;
    const bool hzPerBinValid = std::isfinite(hzPerBin) && hzPerBin > 0.0;
    s.hzPerBinCalibrated = hzPerBinValid && hzPerBin != 1.0;
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        s.hzPerBin = static_cast<double>(static_cast<long double>(sampleRate) / 2048.0L);
        s.origin = ScaleOrigin::Measured;
    } else if (s.hzPerBinCalibrated) {
        s.hzPerBin = hzPerBin;
        s.origin = ScaleOrigin::Calibrated;
    }
    return s;
}

namespace {

// The highest local maximum's magnitude (0 when none). Without a branch, the
// noise's maxima come and go at random; four running maxima, not one, so that
// each step need not wait for the one before.
double HighestMaximum(const double* mag, std::size_t n) {
    double h[4] = {0.0, 0.0, 0.0, 0.0};
    const auto step = [&](std::size_t k, double& into) {
        const double m = mag[k];
        const int isMaximum = static_cast<int>(m > mag[k - 1]) & static_cast<int>(m >= mag[k + 1]);
        const double v = m * static_cast<double>(isMaximum);
        into = v > into ? v : into;
    };
    std::size_t k = 1;
    for (; k + 4 < n; k += 4) {
        step(k, h[0]);
        step(k + 1, h[1]);
        step(k + 2, h[2]);
        step(k + 3, h[3]);
    }
    for (; k + 1 < n; ++k)
        step(k, h[0]);
    const double a = h[1] > h[0] ? h[1] : h[0];
    const double b = h[3] > h[2] ? h[3] : h[2];
    return b > a ? b : a;
}

} // namespace

std::vector<TruePeak> StrongestPeaks(std::span<const double> magnitudes, double hzPerBin,
                                     std::size_t count, int firstBin) {
    // Kept strongest first, of equal ones the lower: a candidate comes after
    // every kept one (its bin is higher) and goes in after those not weaker,
    // as a stable sort of all of them would place it. A year of entries is
    // read with it, so no list of every maximum is made and sorted.
    std::vector<TruePeak> peaks;
    if (count == 0 || magnitudes.size() < 3) return peaks;
    peaks.reserve(count + 1);
    const std::size_t n = magnitudes.size();
    const double* mag = magnitudes.data();
    // The strongest alone: its refined magnitude is at least the highest
    // maximum's own, so what cannot reach that need not be refined at all.
    double highest = 0.0;
    if (count == 1) highest = HighestMaximum(mag, n);
    // The logarithm of a magnitude; zero (a silent bin) held far below any sound.
    const auto ln = [](double m) { return std::log(std::max(m, 1e-300)); };
    // What a maximum must be able to reach to be kept: the weakest kept one
    // once `count` are kept, else the highest maximum's own.
    double reach = highest * (1.0 - 1e-9);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double m = mag[k];
        // The parabola's top lies at most an eighth of the larger fall to a
        // neighbour above the bin's logarithm: refined <= m * (m / lower)^(1/8),
        // so below twice m where m < 256 lower. A maximum that cannot pass
        // the weakest kept one is not refined (most are the noise's, far below).
        // Tested all at once, without a branch on each: which neighbour is
        // the lower comes at random.
        const double lower = std::min(mag[k - 1], mag[k + 1]);
        const bool cannotReach = static_cast<int>(2.0 * m * (1.0 + 1e-9) < reach) &
                                 static_cast<int>(lower > 1e-300) &
                                 static_cast<int>(m < 256.0 * lower);
        if (cannotReach) continue;
        if (!(m > mag[k - 1] && m >= mag[k + 1])) continue;
        if (lower > 1e-300 && m * std::sqrt(std::sqrt(std::sqrt(m / lower))) * (1.0 + 1e-9) < reach)
            continue;
        const double a = ln(mag[k - 1]), b = ln(m), c = ln(mag[k + 1]);
        const double curvature = a - 2.0 * b + c;
        double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
        delta = std::clamp(delta, -0.5, 0.5);
        TruePeak p;
        p.bin = static_cast<double>(firstBin) + static_cast<double>(k) + delta;
        p.hz = p.bin * hzPerBin;
        p.magnitude = std::exp(b - 0.25 * (a - c) * delta);
        p.maximumBin = firstBin + static_cast<int>(k);
        if (peaks.size() == count && !(p.magnitude > peaks.back().magnitude)) continue;
        auto at = peaks.end();
        while (at != peaks.begin() && p.magnitude > std::prev(at)->magnitude)
            --at;
        peaks.insert(at, p);
        if (peaks.size() > count) peaks.pop_back();
        if (peaks.size() == count) reach = peaks.back().magnitude * (1.0 - 1e-9);
    }
    return peaks;
}

TrueSpectrum EntrySpectrum(double sampleRate, double hzPerBin,
                           const std::vector<double>& magnitudes, std::size_t count) {
    TrueSpectrum t;
    t.scale = EntryScale(sampleRate, hzPerBin);
    t.peaks = StrongestPeaks(magnitudes, t.scale.hzPerBin, count, Fourier::kFirstBin);
    return t;
}

} // namespace analysis
