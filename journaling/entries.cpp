/*
 * Gathers level and spectrum figures over a series of frames and turns them, with the settings in
 * force, into journal entries. A FrameMeter takes each frame twice, as samples and as a spectrum,
 * and keeps separate counts for the two. The entry functions only read the meter, through Base,
 * and then add what belongs to their own kind: fit coefficients and curve maxima, or labelled
 * peaks.
 */
#include "journaling/entries.h"

#include <algorithm>

#include "numerics/fourier.h"

namespace journaling {

// Assigning a fresh meter also restores the sums to their full number of zeroed bins, which
// AddTransformed relies on when it indexes them.
void FrameMeter::Clear() {
    *this = FrameMeter();
}

void FrameMeter::AddCaptured(const cplx::TComplex* frame) {
    for (std::int32_t i = 0; i < Fourier::kFrameLength; ++i) {
        const auto v = static_cast<double>(frame[i].re);
        // The first sample ever seen sets both limits. Starting from 0 would give a wrong minimum
        // for a signal that stays above zero.
        if (captured_ == 0 && i == 0) minVolts_ = maxVolts_ = v;
        minVolts_ = std::min(minVolts_, v);
        maxVolts_ = std::max(maxVolts_, v);
    }
    ++captured_;
}

void FrameMeter::AddTransformed(const cplx::TComplex* spectrum) {
    for (std::int32_t b = journal::kFirstBin; b <= journal::kLastBin; ++b)
        sums_[static_cast<std::size_t>(b - journal::kFirstBin)] += cplx::CAbs(spectrum[b]);
    ++frames_;
}

std::vector<double> FrameMeter::MeanMagnitudes() const {
    std::vector<double> mean(sums_.size(), 0.0);
    // No frames means all zeros in the usual length, and no division by zero.
    if (frames_ == 0) return mean;
    for (std::size_t k = 0; k < sums_.size(); ++k)
        mean[k] = static_cast<double>(sums_[k] / static_cast<long double>(frames_));
    return mean;
}

// The number is read from the member, since the parameter has been moved from; text must therefore
// stay declared before number.
Colony::Colony(std::string t) : text(std::move(t)), number(journal::ColonyNumberOf(text)) {}

Settings EntrySettings(const Colony& colony, const std::string& source,
                       const RecordingSettings& at) {
    Settings s;
    s.colony = colony;
    s.source = source;
    s.hzPerBin = at.hzPerBin;
    s.sampleRate = at.scaleRate;
    s.sampleDelay = at.sampleDelay;
    s.smoothWidth = at.smoothWidth;
    s.outputGain = at.outputGain;
    s.inputSensitivity = at.inputSensitivity;
    return s;
}

namespace {

journal::Entry Base(const Settings& s, const FrameMeter& meter, std::int64_t timeMs) {
    journal::Entry e;
    e.timeMs = timeMs;
    e.colony = s.colony.text;
    e.colonyNumber = s.colony.number;
    e.source = s.source;
    e.sampleRate = s.sampleRate;
    e.hzPerBin = s.hzPerBin;
    e.sampleDelay = s.sampleDelay;
    e.smoothWidth = s.smoothWidth;
    e.outputGain = s.outputGain;
    e.inputSensitivity = s.inputSensitivity;
    e.frames = meter.Frames();
    e.magnitudes = meter.MeanMagnitudes();
    e.levelMinVolts = meter.MinVolts();
    e.levelMaxVolts = meter.MaxVolts();
    return e;
}

// Multiplies in extended precision and rounds once, on the conversion to double.
double Hz(std::int32_t bin, double hzPerBin) {
    return static_cast<double>(static_cast<long double>(bin) * static_cast<long double>(hzPerBin));
}

} // namespace

// One curve point spans four bins, so point 25 at 2.5 Hz per bin is bin 100, stored as 250 Hz.
journal::Entry RecordingEntry(const Settings& settings, const FrameMeter& meter,
                              const double (&coefficients)[9], const analysis::FittedCurve& curve,
                              std::int64_t timeMs) {
    journal::Entry e = Base(settings, meter, timeMs);
    e.kind = journal::Kind::Recording;
    e.fitCoefficients.assign(std::begin(coefficients), std::end(coefficients));
    for (const analysis::CurveMaximum& m : curve.maxima)
        e.maximaHz.push_back(Hz(4 * m.point, settings.hzPerBin));
    return e;
}

// A peak at bin 0, or one whose y is not below height, is left out, so maximaHz may hold fewer
// than three values and a position in it need not match the peak's number.
journal::Entry ReferenceEntry(const Settings& settings, const FrameMeter& meter,
                              const analysis::LivePeaks& peaks, std::int32_t height,
                              std::int64_t timeMs) {
    journal::Entry e = Base(settings, meter, timeMs);
    e.kind = journal::Kind::Reference;
    // The peaks that carry a label (see analysis::LabelPeaks).
    for (const analysis::LivePeak& peak : {peaks.first, peaks.second, peaks.third})
        if (peak.bin != 0 && peak.y < height) e.maximaHz.push_back(Hz(peak.bin, settings.hzPerBin));
    return e;
}

} // namespace journaling
