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

std::vector<TruePeak> StrongestPeaks(std::span<const double> magnitudes, double hzPerBin,
                                     std::size_t count, int firstBin) {
    // The logarithm of a magnitude; zero (a silent bin) held far below any sound.
    const auto ln = [](double m) { return std::log(std::max(m, 1e-300)); };
    const auto refine = [&](std::size_t k) {
        const double a = ln(magnitudes[k - 1]), b = ln(magnitudes[k]), c = ln(magnitudes[k + 1]);
        const double curvature = a - 2.0 * b + c;
        double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
        delta = std::clamp(delta, -0.5, 0.5);
        TruePeak p;
        p.bin = static_cast<double>(firstBin) + static_cast<double>(k) + delta;
        p.hz = p.bin * hzPerBin;
        p.magnitude = std::exp(b - 0.25 * (a - c) * delta);
        p.maximumBin = firstBin + static_cast<int>(k);
        return p;
    };
    const std::size_t n = magnitudes.size();
    const auto isMaximum = [&](std::size_t k) {
        return magnitudes[k] > magnitudes[k - 1] && magnitudes[k] >= magnitudes[k + 1];
    };
    std::vector<TruePeak> peaks;
    if (n < 3 || count == 0) return peaks;
    // Refining is the costly part, and most maxima are noise far below the
    // strongest. First the `count` maxima strongest as recorded; the least of
    // them refined is a level at least `count` peaks reach.
    std::vector<std::size_t> top;
    top.reserve(count + 1);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (top.size() == count && !(magnitudes[k] > magnitudes[top.back()])) continue;
        if (!isMaximum(k)) continue;
        auto at = top.end();
        while (at != top.begin() && magnitudes[*(at - 1)] < magnitudes[k])
            --at;
        top.insert(at, k);
        if (top.size() > count) top.pop_back();
    }
    double least = -std::numeric_limits<double>::infinity();
    if (top.size() == count) {
        least = std::numeric_limits<double>::infinity();
        for (const std::size_t k : top)
            least = std::min(least, refine(k).magnitude);
    }
    // Then every maximum that can reach it: the parabola lifts a maximum m
    // with lower neighbour l by at most an eighth of ln(m / l), so by at most
    // twofold within 48 dB of that neighbour.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double m = magnitudes[k];
        if (2.0 * (1.0 + 1e-9) * m < least &&
            m < 256.0 * std::min(magnitudes[k - 1], magnitudes[k + 1]))
            continue;
        if (!isMaximum(k)) continue;
        const double high = std::max(m, 1e-300);
        const double low = std::max(std::min(magnitudes[k - 1], magnitudes[k + 1]), 1e-300);
        if (high * std::sqrt(std::sqrt(std::sqrt(high / low))) * (1.0 + 1e-9) >= least)
            peaks.push_back(refine(k));
    }
    // Strongest first; of equal ones the lower.
    std::stable_sort(peaks.begin(), peaks.end(), [](const TruePeak& x, const TruePeak& y) {
        return x.magnitude > y.magnitude;
    });
    if (peaks.size() > count) peaks.resize(count);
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
