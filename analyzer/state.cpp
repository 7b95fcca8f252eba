/*
 * Holds the analyser's shared settings, curve arrays and run-time values, all zero or empty until
 * start-up fills them. The small functions below pass the current values to the acquisition and
 * analysis code, so a changed setting counts from the next call.
 */
#include "analyzer/state.h"

#include <algorithm>

#include "acquisition/sampler.h"
#include "analyzer/frequency_scale.h"

namespace p1 {

TForm1* Form1 = nullptr;
std::int32_t ComPort = 0;
double WaveScale = 0.0;
double HzPerBin = 0.0;
double InputSensitivity = 0.0;
double OutputGain = 0.0;
std::int32_t RefCurve[analysis::kBinSlots] = {};
std::int32_t SpectrumY[analysis::kBinSlots] = {};
std::int32_t PeakY = 0;
std::int32_t PeakBin = 0;
std::int32_t ScanIndex = 0;
std::int32_t WaveBoxWidth = 0;
std::int32_t WaveBoxHeight = 0;
std::int32_t SpectrumImageWidth = 0;
std::int32_t SpectrumImageHeight = 0;
std::int32_t RecordSeconds = 0;
std::int32_t SampleDelay = 0;
std::int32_t SmoothWidth = 0;
bool CurveRising = false;
bool BackgroundsPainted = false;
std::string AppDir;

// Form1 is left as it is, since this resets values and not the window. A new variable above needs
// a line here too, or it carries over between tests.
void ResetState() {
    ComPort = 0;
    WaveScale = HzPerBin = InputSensitivity = OutputGain = 0.0;
    std::fill(std::begin(RefCurve), std::end(RefCurve), 0);
    std::fill(std::begin(SpectrumY), std::end(SpectrumY), 0);
    PeakY = PeakBin = ScanIndex = 0;
    WaveBoxWidth = WaveBoxHeight = SpectrumImageWidth = SpectrumImageHeight = 0;
    RecordSeconds = SampleDelay = SmoothWidth = 0;
    CurveRising = BackgroundsPainted = false;
    AppDir.clear();
    // The frequency scale keeps its own state outside this list.
    ResetFrequencyScale();
}

std::uint8_t ReadSample() {
    return acquisition::ReadSample(SampleDelay);
}

// The same sample gives other volts once InputSensitivity changes, so samples to be compared need
// one setting throughout.
double Volts(std::uint8_t s) {
    return acquisition::SampleVolts(s, InputSensitivity);
}

std::string MaxText() {
    return analysis::MaxText(PeakBin, HzPerBin);
}

} // namespace p1
