#include "analysis/live_spectrum.h"

#include <cstdlib>
#include <initializer_list>

#include "analysis/rows.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace analysis {

std::int32_t HalfWidthFor(std::int32_t smoothWidth) {
    return static_cast<std::int32_t>(rt::Nearest(static_cast<long double>(smoothWidth + 1) / 2.0L));
}

void UpdatePeaks(std::int32_t y, std::int32_t i, std::int32_t D, LivePeaks& peaks) {
    const std::int32_t d1 = std::abs(i - peaks.first.bin);
    const std::int32_t d2 = std::abs(i - peaks.second.bin);
    if (y < peaks.first.y) {
        // A new maximum far from the old one pushes peaks 1 and 2 down a place.
        if (d1 > D) {
            peaks.third = peaks.second;
            peaks.second = peaks.first;
        }
        peaks.first = LivePeak{y, i};
    } else if (y < peaks.second.y && d1 > 10) {
        if (d2 > D) peaks.third = peaks.second;
        peaks.second = LivePeak{y, i};
    } else if (y < peaks.third.y && d1 > D && d2 > D) {
        peaks.third = LivePeak{y, i};
    }
}

std::string FrequencyLabel(std::int32_t hz) {
    // Only four digits and more are shown whole; anything else, a negative
    // frequency from a hand-edited calibration included, keeps three places.
    if (hz < 1000) return cplx::IntToFixed(hz, 3);
    return cplx::IntToFixed(hz, static_cast<std::int32_t>(rt::IntToStr(hz).size()));
}

std::string MaxText(std::int32_t peakBin, double hzPerBin) {
    const long double product =
        static_cast<long double>(peakBin) * static_cast<long double>(hzPerBin);
    return "Max: " + rt::FormatGeneral(product, 3) + " Hz.";
}

Ordinates LiveOrdinates(const cplx::TComplex* spectrum, std::int32_t smoothWidth, double outputGain,
                        std::int32_t height) {
    const std::int32_t halfWidth = HalfWidthFor(smoothWidth);
    // Each modulus once: a wide window reads every bin up to 20 times.
    long double moduli[Fourier::kFrameLength];
    const std::int32_t firstRead = kFirstBin - halfWidth + 1;
    const std::int32_t lastRead = kLastBin - halfWidth + smoothWidth;
    for (std::int32_t k = firstRead; k <= lastRead; ++k)
        moduli[k] = cplx::CAbs(spectrum[k]);

    Ordinates y{};
    for (std::int32_t i = kFirstBin; i <= kLastBin; ++i) {
        // The sum is kept in a double; scaling and rounding are in extended.
        double sum = 0.0;
        for (std::int32_t k = 1; k <= smoothWidth; ++k)
            sum = static_cast<double>(static_cast<long double>(sum) + moduli[i - halfWidth + k]);
        const long double scaled = static_cast<long double>(sum) *
                                   static_cast<long double>(outputGain) /
                                   static_cast<long double>(smoothWidth);
        y[static_cast<std::size_t>(i)] = RowAbove(std::int64_t{height} - 5, scaled);
    }
    return y;
}

LivePeaks FindPeaks(const Ordinates& y, std::int32_t smoothWidth, std::int32_t height,
                    std::int32_t previousPeakBin) {
    const std::int32_t D = smoothWidth + 10;
    LivePeaks peaks{LivePeak{height, previousPeakBin}, LivePeak{height, 0}, LivePeak{height, 0}};
    for (std::int32_t i = kFirstBin; i <= kLastBin; ++i)
        UpdatePeaks(y[static_cast<std::size_t>(i)], i, D, peaks);
    return peaks;
}

std::vector<PeakLabel> LabelPeaks(const LivePeaks& peaks, std::int32_t height, double hzPerBin) {
    std::vector<PeakLabel> labels;
    for (const LivePeak& peak : {peaks.first, peaks.second, peaks.third}) {
        // Every bin a tick finds lies above the bottom; a peak still there with
        // a bin only carries the previous tick's maximum along.
        if (peak.bin == 0 || peak.y >= height) continue;
        const auto hz = static_cast<std::int32_t>(
            rt::Nearest(static_cast<long double>(peak.bin) * static_cast<long double>(hzPerBin)));
        labels.push_back(PeakLabel{
            peak.bin + 2, cplx::IMax(2, Saturated(std::int64_t{peak.y} - 20)), FrequencyLabel(hz)});
    }
    return labels;
}

LiveSpectrum ComputeLiveSpectrum(const cplx::TComplex* spectrum, const LiveSettings& settings,
                                 std::int32_t previousPeakBin) {
    LiveSpectrum s;
    s.y = LiveOrdinates(spectrum, settings.smoothWidth, settings.outputGain, settings.height);
    s.peaks = FindPeaks(s.y, settings.smoothWidth, settings.height, previousPeakBin);
    s.labels = LabelPeaks(s.peaks, settings.height, settings.hzPerBin);
    return s;
}

} // namespace analysis
