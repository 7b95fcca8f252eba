// What a recorded spectrum says about the colony, in true hertz: the level in
// a set of bands, the total level, the spectral centroid, the fundamental of
// the hum and the strongest peaks of the spectrum itself. The colony events
// compare these with the colony's own history; the journal's entries hold
// the magnitudes they are computed from.
//
// Levels are in dB of the magnitudes as recorded (20 log10 |X|, before the
// gain), so entries made at different gains compare. The band levels and the
// total are taken after narrow lines (the mains hum and its harmonics, a
// whistle) are cut down to the spectrum beside them: a colony's sound is
// broad, and a mains change must not read as a change of the colony.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace features {

inline constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A band of frequencies, [lowHz, highHz), with a name the events use to say
// where they were seen ("warble 225–285 Hz").
struct Band {
    std::string name;
    double lowHz = 0.0;
    double highHz = 0.0;
    bool operator==(const Band&) const = default;
};

// The bands the colony events read, named by the role they play:
//   low    60–150 Hz  below the hum: wind, rain, handling;
//   hum   150–350 Hz  the colony's hum and its fundamental;
//   warble 225–285 Hz the warble that grows before a swarm;
//   roar  400–700 Hz  the broadband roar of a queenless colony;
//   high  500–600 Hz  where the hum climbs in the last hours before a swarm.
// A journal may keep edited edges; the names stay.
std::vector<Band> DefaultBands();

// One band of one spectrum.
struct BandLevel {
    double levelDb = kNone; // mean power over the band's bins, lines cut (dB)
    double floorDb = kNone; // the median bin's power: the broadband part only (dB)
};

// A peak of the spectrum itself (not of a fitted curve).
struct Peak {
    double hz = 0.0;
    double db = 0.0;
    bool operator==(const Peak&) const = default;
};

struct SpectrumFeatures {
    std::vector<BandLevel> bands; // as the bands were given; kNone outside the spectrum
    double totalDb = kNone;       // mean power from kLowestHz up, lines cut
    double centroidHz = kNone;    // power-weighted mean frequency, same range
    double fundamentalHz = kNone; // of the hum (harmonic sum over kFundamentalRange)
    double fundamentalDb = kNone; // the spectrum's level there
    // How the hum stands out of the spectrum beside it: the mean power within
    // kHumCoreHz of a centre in kFundamentalLowHz..kHumHighHz over the mean of
    // its flanks (kHumFlankNearHz..kHumFlankFarHz away on either side), at the
    // centre where that is highest; and the flanks' level there. Rain and
    // wind lift core and flanks alike; a faded hum leaves no contrast.
    double humContrastDb = kNone;
    double humFlankDb = kNone;
    std::vector<Peak> peaks; // the strongest local maxima, strongest first
};

// Below this the spectrum holds mains hum and handling, not the colony.
inline constexpr double kLowestHz = 60.0;
// Where the fundamental of the hum is looked for.
inline constexpr double kFundamentalLowHz = 150.0;
inline constexpr double kFundamentalHighHz = 600.0;
// The hum's core and flanks about its fundamental (see humContrastDb).
inline constexpr double kHumHighHz = 350.0; // the highest centre looked at
inline constexpr double kHumCoreHz = 12.0;
inline constexpr double kHumFlankNearHz = 40.0;
inline constexpr double kHumFlankFarHz = 60.0;
// How many peaks a spectrum's features list.
inline constexpr std::size_t kPeakCount = 3;

// The width of a bin in true hertz: the measured rate over the FFT's 2048
// points where the rate was measured, else the calibrated HzPerBin.
double TrueHzPerBin(double sampleRate, double hzPerBin);

// The features of the magnitudes of bins firstBin, firstBin + 1, ... at
// hzPerBin. A band with less than half of its width (or fewer than 3 bins) in
// the spectrum gets kNone levels.
SpectrumFeatures ComputeFeatures(std::span<const double> magnitudes, std::int32_t firstBin,
                                 double hzPerBin, const std::vector<Band>& bands);

// 10 log10 of a power, held at -300 dB for silence (a zero power).
double PowerDb(double power);

} // namespace features
