// The recording's arithmetic without a window: the frames' bins summed, the
// sums averaged and fitted with a degree-7 polynomial, and the fitted curve's
// points and labelled maxima. The analyser's recording calls these, then
// draws; ComputeRecording is one whole recording as the window makes it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/live_spectrum.h"
#include "numerics/fourier.h"

namespace analysis {

// The points the curve is fitted through and drawn from.
constexpr std::int32_t kCurvePoints = Fourier::kFitPoints;

// val(b): the modulus of bin b of a transformed frame times outputGain, to
// the nearest integer.
std::int32_t BinValue(const cplx::TComplex* spectrum, std::int32_t b, double outputGain);

// One frame into the sums: slot i (11..512) collects val(i - 1), the bin to
// its left. values receives val(kFirstBin .. kLastBin), the frame as drawn.
void AddToSums(const cplx::TComplex* spectrum, double outputGain, std::span<double, kBinSlots> sums,
               std::span<std::int32_t, kBinSlots> values);

// The fit's points from the sums: x_j = j and y_j the mean of the slots
// 4j .. 4j + 3, for j = 1 .. 125.
void AverageSums(std::span<const double, kBinSlots> sums, std::span<double, 1025> x,
                 std::span<double, 1025> y);

// P(j) from the coefficients: the terms up to j^4 summed in extended and
// stored as a double, then j^5 .. j^8 added to that stored value.
double FitPoint(const Fourier::Vector9& coef, std::int32_t j);

// A stroke of the curve, from point j - 1 to point j.
struct CurveSegment {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const CurveSegment&) const = default;
};

// A maximum of the curve: point `point`, labelled with its own column's
// frequency right after the segment to the next point.
struct CurveMaximum {
    std::int32_t point = 0;
    std::int32_t hz = 0;
    PeakLabel label;
    bool operator==(const CurveMaximum&) const = default;
};

struct FittedCurve {
    std::array<double, kCurvePoints + 1> values{}; // P(1) .. P(125)
    // segments[j] for j = 2 .. 125; nothing is drawn at j = 1.
    std::array<CurveSegment, kCurvePoints + 1> segments{};
    std::vector<CurveMaximum> maxima;
    bool rising = false; // whether the curve was rising at its last point
};

// The curve of P in a picture `height` pixels high, at the mean of
// recordSeconds frames, every maximum labelled with its frequency.
FittedCurve CurveOf(const Fourier::Vector9& coef, std::int32_t height, std::int32_t recordSeconds,
                    double hzPerBin);

// A frame as captured: 2048 samples in volts, before the transform.
using Frame = std::array<cplx::TComplex, Fourier::kFrameLength>;

struct RecordingSettings {
    double outputGain = 1.0;
    std::int32_t height = 241; // of the spectrum picture
    double hzPerBin = 1.0;
};

struct Recording {
    std::array<double, kBinSlots> sums{};    // slots 1..512 after the last frame
    std::array<double, 1025> fitX{}, fitY{}; // slots 1..125
    Fourier::Vector9 coef{};                 // c0 .. c7; c8 stays 0
    FittedCurve curve;
};

// One recording of frames.size() frames (1 or more) as the window makes it,
// bit for bit. Transforms copies of the frames, so FftSetup(2048) must have
// run; touches none of the program's state.
Recording ComputeRecording(const std::vector<Frame>& captured, const RecordingSettings& settings);
// The same from the frames already transformed (forward), as ComputeRecording
// transforms them.
Recording RecordingOfSpectra(const std::vector<Frame>& spectra, const RecordingSettings& settings);

} // namespace analysis
