#include "analyzer/state.h"

#include <algorithm>

#include "acquisition/sampler.h"
#include "numerics/cplx.h"
#include "runtime/runtime.h"

namespace p1 {

TForm1* Form1 = nullptr;
std::int32_t ComPort = 0;
double WaveScale = 0.0;
double HzPerBin = 0.0;
double InputSensitivity = 0.0;
double OutputGain = 0.0;
std::int32_t RefCurve[513] = {};
std::int32_t SpectrumY[513] = {};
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
}

std::uint8_t ReadSample() {
    return acquisition::ReadSample(SampleDelay);
}

double Volts(std::uint8_t s) {
    return acquisition::SampleVolts(s, InputSensitivity);
}

std::string FrequencyLabel(std::int32_t hz) {
    // Only four digits and more are shown whole; anything else, a negative
    // frequency from a hand-edited calibration included, keeps three places.
    if (hz < 1000) return cplx::IntToFixed(hz, 3);
    return cplx::IntToFixed(hz, static_cast<std::int32_t>(rt::IntToStr(hz).size()));
}

std::string MaxText() {
    const long double product =
        static_cast<long double>(PeakBin) * static_cast<long double>(HzPerBin);
    return "Max: " + rt::FormatGeneral(product, 3) + " Hz.";
}

} // namespace p1
