// The analyser's state: settings, run-time values and the curve arrays.
// Only the GUI thread touches it. Arrays keep their 1-based numbering.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/live_spectrum.h"

namespace p1 {

class TForm1;
extern TForm1* Form1;

extern std::int32_t ComPort;
extern double WaveScale;
extern double HzPerBin;
extern double InputSensitivity;
extern double OutputGain;
extern std::int32_t RefCurve[analysis::kBinSlots];  // 1..512, bins 10..512 used
extern std::int32_t SpectrumY[analysis::kBinSlots]; // 1..512, bins 10..512 used
extern std::int32_t PeakY;
extern std::int32_t PeakBin;
extern std::int32_t ScanIndex;
extern std::int32_t WaveBoxWidth;
extern std::int32_t WaveBoxHeight;
extern std::int32_t SpectrumImageWidth;
extern std::int32_t SpectrumImageHeight;
extern std::int32_t RecordSeconds;
extern std::int32_t SampleDelay;
extern std::int32_t SmoothWidth;
extern bool CurveRising;
extern bool BackgroundsPainted;
extern std::string AppDir;

// Everything back to zero/false/empty, as before start-up (tests).
void ResetState();

// One converter sample, waiting by the current SampleDelay.
std::uint8_t ReadSample();
// The volts of a sample at the current InputSensitivity.
double Volts(std::uint8_t s);

// "Max: " + FormatGeneral(PeakBin x HzPerBin, 3) + " Hz."
std::string MaxText();

} // namespace p1
