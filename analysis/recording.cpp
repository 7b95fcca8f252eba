/*
 * Sums the rounded bin values of transformed frames, fits a polynomial to the averaged sums, and
 * turns it into strokes and labelled maxima. ComputeRecording transforms copies of the frames and
 * hands them to RecordingOfSpectra, which runs AddToSums per frame, then AverageSums, the fit and
 * CurveOf, each step reading what the one before wrote into the Recording. The fit works on sums
 * over all frames; division by the frame count comes only when a height is computed.
 */
#include "analysis/recording.h"

#include "analysis/rows.h"
#include "runtime/runtime.h"

namespace analysis {

namespace {

// R(v): a fitted value of the summed spectrum as a height of the mean.
std::int32_t MeanHeight(double v, std::int32_t recordSeconds) {
    // A count of zero gives an infinity or NaN here; NearestLimited limits the first and turns the
    // second into 0, so the conversion stays defined.
    return Saturated(
        NearestLimited(static_cast<long double>(v) / static_cast<long double>(recordSeconds)));
}

} // namespace

std::int32_t BinValue(const cplx::TComplex* spectrum, std::int32_t b, double outputGain) {
    const long double scaled = cplx::CAbs(spectrum[b]) * static_cast<long double>(outputGain);
    return Saturated(NearestLimited(scaled));
}

void AddToSums(const cplx::TComplex* spectrum, double outputGain, std::span<double, kBinSlots> sums,
               std::span<std::int32_t, kBinSlots> values) {
    // Set before the loop, whose first pass adds this value to slot kFirstBin + 1.
    values[kFirstBin] = BinValue(spectrum, kFirstBin, outputGain);
    for (std::int32_t i = kFirstBin + 1; i <= kLastBin; ++i) {
        sums[static_cast<std::size_t>(i)] =
            static_cast<double>(static_cast<long double>(sums[static_cast<std::size_t>(i)]) +
                                values[static_cast<std::size_t>(i - 1)]);
        // Stored for the next pass to add one slot further right; the value of kLastBin is stored
        // but enters no sum.
        values[static_cast<std::size_t>(i)] = BinValue(spectrum, i, outputGain);
    }
}

void AverageSums(std::span<const double, kBinSlots> sums, std::span<double, 1025> x,
                 std::span<double, 1025> y) {
    // Point 1 averages slots 4..7 and point 125 slots 500..503, so slots from 504 on do not affect
    // the fit. Slots AddToSums never writes count with whatever the caller put there, zero in a
    // fresh Recording.
    for (std::size_t j = 1; j <= kCurvePoints; ++j) {
        x[j] = static_cast<double>(j);
        const long double sum =
            static_cast<long double>(sums[4 * j]) + static_cast<long double>(sums[4 * j + 1]) +
            static_cast<long double>(sums[4 * j + 2]) + static_cast<long double>(sums[4 * j + 3]);
        y[j] = static_cast<double>(sum / 4.0L);
    }
}

double FitPoint(const Fourier::Vector9& coef, std::int32_t j) {
    using Fourier::PowN;
    const double x = static_cast<double>(j);
    long double sum = static_cast<long double>(coef[0]);
    sum += static_cast<long double>(coef[1]) * static_cast<long double>(x);
    for (std::uint8_t k = 2; k <= 4; ++k)
        sum += static_cast<long double>(coef[k]) * static_cast<long double>(PowN(k, x));
    const double partial = static_cast<double>(sum);
    // The high terms go onto the stored partial sum, not onto the extended one.
    sum = static_cast<long double>(partial);
    for (std::uint8_t k = 5; k <= 8; ++k)
        sum += static_cast<long double>(coef[k]) * static_cast<long double>(PowN(k, x));
    return static_cast<double>(sum);
}

FittedCurve CurveOf(const Fourier::Vector9& coef, std::int32_t height, std::int32_t recordSeconds,
                    double hzPerBin) {
    FittedCurve curve;
    const std::int32_t H = height;
    bool rising = false;
    double prev = 0.0;
    for (std::int32_t j = 1; j <= kCurvePoints; ++j) {
        const double value = FitPoint(coef, j);
        curve.values[static_cast<std::size_t>(j)] = value;
        // Nothing is drawn or compared at j = 1: there is no point before it
        // on this curve, and a rise from another curve's point is no maximum.
        if (j > 1) {
            // The stroke starts one pixel left of the previous point's column: for j = 2 it runs
            // from x = 3 to x = 8. The rows are computed in 64 bits because a saturated MeanHeight
            // could overflow 32.
            curve.segments[static_cast<std::size_t>(j)] = CurveSegment{
                4 * j - 5, Saturated(std::int64_t{H} - 5 - MeanHeight(prev, recordSeconds)), 4 * j,
                Saturated(std::int64_t{H} - 5 - MeanHeight(value, recordSeconds))};
            // Values 3, 5, 4 at points 1 to 3 set rising at j = 2 and give a maximum at point 2
            // when j = 3, labelled 8 x hzPerBin. Equal neighbours leave rising as it is, so a flat
            // top is reported at its last point.
            if (value < prev && rising) {
                rising = false;
                // The maximum is point j - 1; label it with its own column's frequency.
                const auto hz = static_cast<std::int32_t>(rt::Nearest(
                    static_cast<long double>(4 * (j - 1)) * static_cast<long double>(hzPerBin)));
                curve.maxima.push_back(CurveMaximum{
                    j - 1, hz,
                    PeakLabel{4 * j - 10,
                              Saturated(std::int64_t{H} - 20 - MeanHeight(value, recordSeconds)),
                              FrequencyLabel(hz)}});
            }
            if (value > prev && !rising) rising = true;
        }
        prev = value;
    }
    // A rise still open at the last point yields no maximum; only this flag tells of it.
    curve.rising = rising;
    return curve;
}

Recording ComputeRecording(const std::vector<Frame>& captured, const RecordingSettings& settings) {
    // Fft works in place, so the copy keeps the caller's samples intact.
    std::vector<Frame> spectra = captured;
    for (Frame& spectrum : spectra)
        Fourier::Fft(spectrum.data(), Fourier::kFrameLength - 1, 1);
    return RecordingOfSpectra(spectra, settings);
}

Recording RecordingOfSpectra(const std::vector<Frame>& spectra, const RecordingSettings& settings) {
    Recording r;
    // Overwritten by each frame and not kept; AddToSums needs it to carry values to the next slot.
    std::array<std::int32_t, kBinSlots> values{};
    for (const Frame& spectrum : spectra)
        AddToSums(spectrum.data(), settings.outputGain, r.sums, values);
    AverageSums(r.sums, r.fitX, r.fitY);
    Fourier::Matrix9 M;
    Fourier::Vector9 rhs;
    Fourier::FitSetup(r.fitX.data(), r.fitY.data(), M, rhs);
    // Order 8 is the degree-7 polynomial; c8 is never written.
    Fourier::GaussSolve(8, M, rhs, r.coef);
    r.curve = CurveOf(r.coef, settings.height, static_cast<std::int32_t>(spectra.size()),
                      settings.hzPerBin);
    return r;
}

} // namespace analysis
