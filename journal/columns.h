// What a heat map of one colony needs of the journal, without holding the
// colony's magnitudes: the time axis cut into columns, and per column and
// spectrum bin the mean level in dB of the entries that fall in it, summed up
// while the entries stream by. Memory is columns x bins, whatever the number
// of entries; zooming in asks again for the shown range, and once the range
// holds no more entries than columns every entry is a column of its own.
//
//     auto heads = journal::ReadHeads(*j, "7", journal::Kind::Recording, from, to);
//     auto layout = journal::PlanColumns(heads, from, to, 2000);
//     auto levels = journal::ReadColumnLevels(*j, "7", journal::Kind::Recording, layout);
//
// Several colonies are read in one pass along the time index (SQLite and
// PostgreSQL alike), so no reading sorts their entries with their magnitudes
// and the journal's pages are read once, whatever the number of colonies
// (their entries lie interleaved); each colony's levels are summed on a
// thread of its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace journal {

// A magnitude (CAbs, before the gain) in dB re 1, in binary32: a picture
// needs no more, and a year of entries converts twice as fast. Very small
// ones (and NaN) are held at -240 dB rather than -inf; +inf stays +inf.
// Within 1.25 binary32 ulps of the exact level.
float LevelDbOf(double magnitude);
// LevelDbOf of magnitudes[0, n) into levelDb[0, n), four at a time, bit for
// bit as one by one.
void LevelsDbOf(const double* magnitudes, float* levelDb, std::size_t n);

// An entry as a time axis needs it: no magnitudes.
struct EntryHead {
    std::int64_t id = 0;
    std::int64_t timeMs = 0;
    // In true hertz: the measured rate over the frame's 2048 samples where
    // the rate was measured, HzPerBin otherwise (analysis::EntryScale).
    double hzPerBin = 0.0;
    std::int32_t bins = 0; // magnitudes it holds
    Kind kind = Kind::Recording;
    double FrequencyOf(std::size_t k) const {
        return static_cast<double>(kFirstBin + static_cast<std::int32_t>(k)) * hzPerBin;
    }
};

// The entries of `colony` of `kind` with fromMs <= time < toMs, oldest first
// (by time, then id), without their magnitudes.
std::vector<EntryHead> ReadHeads(Journal& journal, const std::string& colony, Kind kind,
                                 std::optional<std::int64_t> fromMs,
                                 std::optional<std::int64_t> toMs);

// The same for several colonies in one reading: one list per colony, in that
// order; of every kind when `kind` is nullopt.
std::vector<std::vector<EntryHead>>
ReadHeads(Journal& journal, const std::vector<std::string>& colonies, std::optional<Kind> kind,
          std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs);

// The typical time between consecutive entries (their median spacing); 0
// for fewer than two.
std::int64_t TypicalSpacingMs(const std::vector<EntryHead>& heads);

// Columns of equal time width over [fromMs, toMs), at most `maxColumns`, none
// narrower than the typical spacing; rows of equal frequency width, one per
// bin at the finest scale among the entries, from the lowest first bin to the
// highest last bin (at most 4096). rows == 0 when no entry has bins.
struct ColumnLayout {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t columnMs = 1;  // width of a column
    std::int64_t spacingMs = 0; // the entries' typical spacing
    int columns = 0;
    double lowHz = 0.0; // centre of row 0
    double rowHz = 0.0; // height of a row
    int rows = 0;
    int maxColumns = 0; // the most columns it was planned for (the plot's width)
    double RowHz(int row) const { return lowHz + row * rowHz; }
};
ColumnLayout PlanColumns(const std::vector<EntryHead>& heads, std::int64_t fromMs,
                         std::int64_t toMs, int maxColumns);

// Sums each column's levels as entries are added, in any number.
class ColumnSums {
  public:
    explicit ColumnSums(const ColumnLayout& layout);
    // An entry's levels (LevelDbOf of its magnitudes, bin kFirstBin first) at
    // its true scale (as EntryHead::hzPerBin).
    // An entry outside the layout's time range, or without bins, is left out.
    void Add(std::int64_t timeMs, double hzPerBin, const float* levelDb, std::size_t bins);
    const ColumnLayout& layout() const { return layout_; }

    // Per column and row, the mean of the levels added there, NaN where none
    // was: columns * rows, column-major (column c's rows at c * rows).
    std::vector<float> Means() const;
    // The same, made of the sums' own memory: the sums are gone after it.
    std::vector<float> TakeMeans();
    // Per column, the time of the newest entry added there (INT64_MIN: none).
    const std::vector<std::int64_t>& Newest() const { return newest_; }

  private:
    ColumnLayout layout_;
    std::vector<float> sum_;
    std::vector<std::uint32_t> count_;
    std::vector<std::int64_t> newest_;
};

// A colony's levels per column.
struct ColumnLevels {
    ColumnLayout layout;
    std::vector<float> means;           // ColumnSums::Means
    std::vector<std::int64_t> newestMs; // ColumnSums::Newest
    std::int64_t entries = 0;           // entries in the layout's time range
};

// Reads the entries of `colony` of `kind` in the layout's time range once,
// one at a time, and sums their levels per column. `visit`, when given, sees
// each entry (with its magnitudes) and its levels as they are read.
using LevelVisitor = std::function<void(const Entry& entry, const std::vector<float>& levelDb)>;
ColumnLevels ReadColumnLevels(Journal& journal, const std::string& colony, Kind kind,
                              const ColumnLayout& layout, const LevelVisitor& visit = {});

// The same for several colonies in one reading, colonies[i] laid out by
// layouts[i]; the entries in the union of their time ranges are read. The
// levels are computed and summed on up to `threads` threads besides the
// reading one, each colony's on one of them, in the order of its entries, so
// the sums are those of ReadColumnLevels bit for bit. `visit` is called on
// those threads: for one colony's entries always on the same one, in order,
// never for two entries of one colony at once.
using ColonyLevelVisitor =
    std::function<void(std::size_t colony, const Entry& entry, const std::vector<float>& levelDb)>;
std::vector<ColumnLevels> ReadColumnLevels(Journal& journal,
                                           const std::vector<std::string>& colonies, Kind kind,
                                           const std::vector<ColumnLayout>& layouts,
                                           const ColonyLevelVisitor& visit = {}, int threads = 4);

// Connections to a journal besides the one a reading is given
// (Journal::OpenReader), so that slices of its time are read at once, each
// on a thread of its own with a connection of its own: the journal's pages
// are read, decoded and summed on all of them. Kept from one reading to the
// next; dropped after a failure, opened anew by the next reading.
class ReaderPool {
  public:
    explicit ReaderPool(int slices = 8) : slices_(std::max(slices, 1)) {}
    int slices() const { return slices_; }
    // The connections for slices 1.. (slice 0 reads with `main`), opened where
    // missing; a slice without one is read with `main`, after the others on it.
    std::vector<Journal*> Readers(Journal& main);
    void Drop() { readers_.clear(); }

  private:
    int slices_;
    std::vector<std::unique_ptr<Journal>> readers_;
};

// ReadHeads of several colonies, the time cut into the pool's slices over
// [splitFromMs, splitToMs) (where the entries lie; any range gives the same
// heads, a good one spreads the work evenly).
std::vector<std::vector<EntryHead>>
ReadHeads(Journal& journal, ReaderPool& pool, const std::vector<std::string>& colonies,
          std::optional<Kind> kind, std::optional<std::int64_t> fromMs,
          std::optional<std::int64_t> toMs, std::int64_t splitFromMs, std::int64_t splitToMs);

// ReadColumnLevels of several colonies, in the pool's slices of time, each
// column summed within one slice in the order of its entries, so the sums
// are those of ReadColumnLevels bit for bit. `heads[i]` are colony i's
// entries of `kind` in the union of the layouts' time ranges, as ReadHeads
// gave them: exactly those are read and summed (an entry written since is
// left out), and `visit` is told each one's place in heads[i]. It is called
// on the slices' threads, for different entries at once, each entry once.
using PlacedLevelVisitor = std::function<void(
    std::size_t colony, std::size_t place, const Entry& entry, const std::vector<float>& levelDb)>;
std::vector<ColumnLevels> ReadColumnLevels(Journal& journal, ReaderPool& pool,
                                           const std::vector<std::string>& colonies, Kind kind,
                                           const std::vector<ColumnLayout>& layouts,
                                           const std::vector<std::vector<EntryHead>>& heads,
                                           const PlacedLevelVisitor& visit = {});

} // namespace journal
