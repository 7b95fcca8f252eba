// The journal as CSV (RFC 4180: a header row, fields quoted where needed,
// CR LF after every row, UTF-8). Numbers are written with '.' as the
// decimal point whatever the locale: a double as the shortest text that
// reads back to the same double, a magnitude (kept as binary32, see
// StoredMagnitude) as the shortest text that reads back to the same binary32.
// The command line's export and the journal window write exactly the same
// bytes through this. Frequencies are in true hertz: an entry's scale is its
// measured rate / 2048 per bin, else its HzPerBin (analysis::EntryScale),
// written as hz_per_bin and named by the scale column (measured, calibrated
// or uncalibrated: bins).
//
//     journal::CsvWriter csv(out, journal::CsvLayout::Wide, journal::CommonHzPerBin(entries));
//     for (const auto& e : entries) csv.Write(e);
//     csv.Flush();
//
// or, for a set already in memory, journal::WriteCsv(out, entries, layout).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace journal {

enum class CsvLayout {
    // One row per entry: its fields (the fitted curve's maxima, then the
    // magnitudes' three strongest peaks, refined between bins), the fit
    // coefficients c0..c7, then one column per bin named by its frequency in
    // Hz (3 decimals).
    Wide,
    // One row per entry and bin: id, time, kind, colony, hz_per_bin, scale,
    // frequency in Hz, magnitude.
    Long,
};

// "wide" / "long" (as the command line spells them); nullopt otherwise.
std::optional<CsvLayout> ParseCsvLayout(std::string_view text);

// The true scale every entry shares, nullopt when they differ or there are
// none. The wide layout names its bin columns by frequency only when all
// rows share the scale; otherwise they are named "bin 10" ... "bin 512" and
// the hz_per_bin column gives each row's scale.
std::optional<double> CommonHzPerBin(const std::vector<Entry>& entries);

// Formats rows into a buffer of its own and hands the stream large blocks:
// no text is made per number.
class CsvWriter {
  public:
    // Writes the header row. `commonHzPerBin` as CommonHzPerBin gives it for
    // the entries that will follow (ignored by the long layout).
    CsvWriter(std::ostream& out, CsvLayout layout, std::optional<double> commonHzPerBin);
    // Flushes what is left (a failure then shows only on the stream).
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // One entry's row (wide) or rows (long). The entry needs its magnitudes.
    void Write(const Entry& entry);
    // Hands the stream what is buffered (and flushes the stream).
    void Flush();

  private:
    char* Room(std::size_t bytes);
    void Spill();
    void Put(std::string_view text);
    void FrequenciesFor(double hzPerBin);
    struct Row;
    void WriteLong(const Entry& entry, const Row& row);
    void WriteWide(const Entry& entry, const Row& row);

    std::ostream& out_;
    CsvLayout layout_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::string prefix_; // the long layout's fields before the frequency, reused
    // The long layout's frequency fields at one scale, formatted once.
    std::optional<double> frequenciesHzPerBin_;
    std::string frequencies_;
    std::vector<std::uint32_t> frequencyEnds_;
};

void WriteCsv(std::ostream& out, const std::vector<Entry>& entries, CsvLayout layout);

// Everything `query` selects from `j`, as CSV: a first pass without the
// magnitudes finds the scale the entries share (the wide layout's column
// names), the second writes the rows. What `hive-analyzer export` and the
// journal window both write. Throws Error; a stream that fails ends it with
// std::ios_base::failure.
void ExportCsv(Journal& j, const Query& query, CsvLayout layout, std::ostream& out);

// The same into the file at `path` by the program's rules for every file it
// writes (rt::FileReplacer): replaced only when complete, a device or a pipe
// written in place, a symbolic link another user planted in a shared folder
// refused. Throws Error for the journal, rt::Error (the reason, in the
// runtime's words) for the file.
void ExportCsvToFile(Journal& j, const Query& query, CsvLayout layout, const std::string& path);

// A double as the CSV has it: shortest round-trip text with '.'; empty for NaN.
std::string CsvNumber(double value);
// A magnitude as the CSV has it: a value that is a binary32 (as the journal
// keeps them) as the shortest text that reads back to that binary32, any
// other as CsvNumber; empty for NaN.
std::string CsvMagnitude(double value);
// A field quoted when it holds a comma, a quote, CR or LF (quotes doubled).
std::string CsvField(std::string_view text);

} // namespace journal
