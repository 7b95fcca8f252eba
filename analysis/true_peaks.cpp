#include "analysis/true_peaks.h"

#include <algorithm>
#include <cmath>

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

std::vector<TruePeak> StrongestPeaks(const std::vector<double>& magnitudes, double hzPerBin,
                                     std::size_t count, int firstBin) {
    std::vector<TruePeak> peaks;
    // The logarithm of a magnitude; zero (a silent bin) held far below any sound.
    const auto ln = [](double m) { return std::log(std::max(m, 1e-300)); };
    for (std::size_t k = 1; k + 1 < magnitudes.size(); ++k) {
        const double m = magnitudes[k];
        if (!(m > magnitudes[k - 1] && m >= magnitudes[k + 1])) continue;
        const double a = ln(magnitudes[k - 1]), b = ln(m), c = ln(magnitudes[k + 1]);
        const double curvature = a - 2.0 * b + c;
        double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
        delta = std::clamp(delta, -0.5, 0.5);
        TruePeak p;
        p.bin = static_cast<double>(firstBin) + static_cast<double>(k) + delta;
        p.hz = p.bin * hzPerBin;
        p.magnitude = std::exp(b - 0.25 * (a - c) * delta);
        p.maximumBin = firstBin + static_cast<int>(k);
        peaks.push_back(p);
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
