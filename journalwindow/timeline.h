// What the journal window draws, computed from journal entries without any
// widget: each entry's levels in dB, the heat map's grid of time against
// frequency (with the journal's gaps left empty), band levels and the
// strongest maximum for the trends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/columns.h"
#include "journal/journal.h"

namespace journalwindow {

// A magnitude (CAbs, before the gain) in dB re 1; very small ones are held
// at -240 dB rather than -inf.
double LevelDb(double magnitude);

// A frequency band for the trends, [lowHz, highHz).
struct Band {
    double lowHz = 0.0;
    double highHz = 0.0;
    bool operator==(const Band&) const = default;
};
// 100-300, 300-500 and 500-700 Hz: the colony's hum, the queen's piping, above.
std::vector<Band> DefaultBands();
// "100-300, 300-500, 500-700" (also ';' between bands, spaces anywhere);
// nullopt when a band is not LOW-HIGH with 0 <= LOW < HIGH.
std::optional<std::vector<Band>> ParseBands(const std::string& text);
std::string FormatBands(const std::vector<Band>& bands);

// One journal entry as the window keeps it: its levels in dB (float is
// ample for a picture and halves the memory of a year).
struct EntryLevels {
    std::int64_t id = 0;
    std::int64_t timeMs = 0;
    std::string colony;
    journal::Kind kind = journal::Kind::Recording;
    double hzPerBin = 0.0;      // true hertz where the rate was measured (see TrueHzPerBin)
    bool scaleKnown = true;     // false: bins times an uncalibrated factor, not hertz
    std::vector<float> levelDb; // journal::kBinCount values, bin kFirstBin first; empty
                                // when not kept (a long selection keeps few)
    double strongestHz = 0.0;   // the magnitudes' strongest peak, true hertz (NaN when none)
    std::vector<double> bandDb; // BandLevelDb of the bands it was read with, one per band

    double FrequencyOf(std::size_t k) const {
        return static_cast<double>(journal::kFirstBin + static_cast<std::int32_t>(k)) * hzPerBin;
    }
    // The level at `hz` read from the nearest bin; NaN outside the bins.
    double LevelAt(double hz) const;
};

// The width of a bin in true hertz: the measured rate over the frame's 2048
// samples where the rate was measured, the entry's HzPerBin otherwise
// (analysis::EntryScale).
double TrueHzPerBin(const journal::Entry& e);
// Whether the entry's frequencies are hertz: its rate measured, or its
// HzPerBin calibrated (an analyser never calibrated reads bins, HzPerBin 1).
bool ScaleKnown(const journal::Entry& e);

// An entry as the window keeps it, with the levels of `bands` (bandDb).
EntryLevels LevelsOf(const journal::Entry& e, const std::vector<Band>& bands = {});
// The same from the entry's levels already converted (journal::LevelDbOf).
EntryLevels LevelsOf(const journal::Entry& e, std::vector<float> levelDb,
                     const std::vector<Band>& bands);

// The power mean of the bins whose frequency (in true hertz, `hzPerBin` per
// bin, magnitudes[k] at bin kFirstBin + k) lies in the band, in dB re 1; NaN
// when no bin lies in it. Magnitudes below 1e-12 count as 1e-12, the floor
// of the levels (journal::LevelDbOf). From the magnitudes, not the levels:
// their squares are the powers, with no exponential to take.
double BandLevelDb(const std::vector<double>& magnitudes, double hzPerBin, const Band& band);

// The labelled maximum with the highest level; without labelled maxima the
// highest bin. NaN for an entry without magnitudes.
double StrongestMaximumHz(const journal::Entry& e);

// The heat map: columns of equal time width, rows of equal frequency width.
// value(col, row) is the mean level in dB of the entries in that column, NaN
// where the journal holds nothing (a gap).
struct HeatGrid {
    std::int64_t fromMs = 0;   // left edge of column 0
    std::int64_t columnMs = 0; // width of a column
    int columns = 0;
    double lowHz = 0.0; // centre of row 0
    double rowHz = 0.0; // height of a row
    int rows = 0;
    std::vector<float> values; // columns * rows, column-major: values[col * rows + row]
    // The most columns it was read for, and whether a column may hold more
    // than one entry: then more columns (a wider plot) would show more.
    int maxColumns = 0;
    bool merged = false;

    float value(int col, int row) const {
        return values[static_cast<std::size_t>(col) * static_cast<std::size_t>(rows) +
                      static_cast<std::size_t>(row)];
    }
    double ColumnCentreMs(int col) const {
        return static_cast<double>(fromMs) + (col + 0.5) * static_cast<double>(columnMs);
    }
    double RowHz(int row) const { return lowHz + row * rowHz; }
};

// The typical time between consecutive entries (their median spacing); 0
// for fewer than two entries.
std::int64_t TypicalSpacingMs(const std::vector<const EntryLevels*>& entries);

// Lays `entries` (one colony, oldest first) over [fromMs, toMs) in at most
// `maxColumns` columns, none narrower than the typical spacing. An entry
// stands for its column and for the time up to 1.5 typical spacings after
// it, so regular recordings fill the map; anything longer is a gap.
// Frequencies run from the lowest first bin to the highest last bin of the
// entries, one row per bin at the finest scale among them.
HeatGrid BuildHeatGrid(const std::vector<const EntryLevels*>& entries, std::int64_t fromMs,
                       std::int64_t toMs, int maxColumns);

// The heat map of a colony's levels per column (journal::ReadColumnLevels);
// as BuildHeatGrid lays them out, empty columns within reach of an entry
// carry it on.
HeatGrid GridOf(journal::ColumnLevels levels);

// A date alone ("YYYY-MM-DD") as the end of a period means the whole of
// that day, as `hive-analyzer export --to` takes it.
std::optional<std::int64_t> PeriodBound(const std::string& text, bool upper);

} // namespace journalwindow
