/*
 * Writes journal entries as CSV text, in a wide layout with one row per entry or a long one with
 * one row per magnitude. The Put helpers write at a pointer and return the new end without
 * checking bounds, so each caller first reserves the worst case, through Room for the writer's
 * shared buffer. The buffer goes to the stream when the next piece no longer fits, on Flush and on
 * destruction. Each entry's frequencies are written at its true scale from ScaleOf. A wide header
 * can name its bins in hertz only if the entries share one scale, so that is settled before the
 * writer is constructed.
 */
#include "journal/csv.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ios>
#include <ostream>

#include "analysis/true_peaks.h"
#include "runtime/runtime.h"

namespace journal {

namespace {

constexpr std::string_view kEol = "\r\n";
// Room for any number to_chars writes (a double's shortest text is at most 24).
constexpr std::size_t kNumberRoom = 32;
// The block the stream is given at once.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// to_chars is locale-independent: always '.', shortest text that reads back exactly.
char* PutDouble(char* p, double value) {
    // A NaN writes nothing, which leaves its field empty between its commas.
    if (std::isnan(value)) return p;
    return std::to_chars(p, p + kNumberRoom, value).ptr;
}

// A binary32 (what the journal keeps of a magnitude) as a binary32's
// shortest text: 9 digits at most, where the double's would have 17.
char* PutMagnitude(char* p, double value) {
    if (std::isnan(value)) return p;
    // Casting a finite double beyond FLT_MAX to float is undefined behaviour, so such values skip
    // the cast and are written as doubles.
    if (std::abs(value) <= static_cast<double>(FLT_MAX) || std::isinf(value)) {
        const auto f = static_cast<float>(value);
        // The short form is used only if the value survives the round trip: 0.10000000149011612 is
        // exactly the binary32 nearest 0.1 and comes out as 0.1, while a double with more
        // precision keeps all its digits.
        if (static_cast<double>(f) == value) return std::to_chars(p, p + kNumberRoom, f).ptr;
    }
    return std::to_chars(p, p + kNumberRoom, value).ptr;
}

char* PutInteger(char* p, std::int64_t value) {
    return std::to_chars(p, p + kNumberRoom, value).ptr;
}

bool NeedsQuotes(std::string_view text) {
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

// At most 2 x size + 2 bytes.
char* PutField(char* p, std::string_view text) {
    if (!NeedsQuotes(text)) {
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    *p++ = '"';
    for (const char c : text) {
        // A quote inside a quoted field is doubled, so a"b becomes "a""b". Text made of quotes
        // alone doubles in length and gains the outer two, which is the worst case callers reserve
        // for.
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    return p;
}

char* PutText(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A bin column's name: its frequency in Hz with 3 decimals.
std::string FrequencyName(double hz) {
    // The largest double has 309 digits before the point; with sign, point and three decimals that
    // is 314 characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, hz, std::chars_format::fixed, 3);
    if (r.ec != std::errc()) return CsvNumber(hz);
    return std::string(buf, r.ptr);
}

// The scale an entry's frequencies are written in: true hertz where its rate
// was measured (analysis::EntryScale).
analysis::TrueScale ScaleOf(const Entry& e) {
    return analysis::EntryScale(e.sampleRate, e.hzPerBin);
}

std::string_view ScaleName(analysis::ScaleOrigin origin) {
    switch (origin) {
    case analysis::ScaleOrigin::Measured:
        return "measured";
    case analysis::ScaleOrigin::Calibrated:
        return "calibrated";
    case analysis::ScaleOrigin::Uncalibrated:
        break;
    }
    return "uncalibrated";
}

} // namespace

std::optional<CsvLayout> ParseCsvLayout(std::string_view text) {
    if (text == "wide") return CsvLayout::Wide;
    if (text == "long") return CsvLayout::Long;
    return std::nullopt;
}

std::optional<double> CommonHzPerBin(const std::vector<Entry>& entries) {
    if (entries.empty()) return std::nullopt;
    const double first = ScaleOf(entries.front()).hzPerBin;
    // The comparison is exact: scales that differ in the last bit count as different, and the
    // header then falls back to bin numbers.
    for (const auto& e : entries)
        if (ScaleOf(e).hzPerBin != first) return std::nullopt;
    return first;
}

std::string CsvNumber(double value) {
    char buf[kNumberRoom];
    return std::string(buf, PutDouble(buf, value));
}

std::string CsvMagnitude(double value) {
    char buf[kNumberRoom];
    return std::string(buf, PutMagnitude(buf, value));
}

std::string CsvField(std::string_view text) {
    // Allocates the worst case, then trims to what was written: a,b has 3 characters, gets 8 bytes
    // and ends up as the 5 of "a,b" with its quotes.
    std::string out(2 * text.size() + 2, '\0');
    out.resize(static_cast<std::size_t>(PutField(out.data(), text) - out.data()));
    return out;
}

// The header is put in the buffer here, so an export without entries still yields a header line.
// The column order must match PutLongHead and WriteLong, or PutWideHead, PutMaximaAndPeaks and
// PutFitAndBins. The common scale matters to the wide layout alone.
CsvWriter::CsvWriter(std::ostream& out, CsvLayout layout, std::optional<double> commonHzPerBin)
    : out_(out), layout_(layout), buffer_(kBufferBytes) {
    if (layout_ == CsvLayout::Long) {
        Put("id,time_utc,kind,colony,hz_per_bin,scale,frequency_hz,magnitude");
        Put(kEol);
        return;
    }
    // fit_c8 is left out: the curve is of degree 7, its c8 always 0.
    Put("id,time_utc,kind,colony,colony_number,source,sample_rate_hz,hz_per_bin,scale,sample_delay,"
        "smooth_width,output_gain,input_sensitivity,frames,level_min_v,level_max_v,maxima_hz,"
        "peaks_hz");
    for (int k = 0; k <= 7; ++k)
        Put(",fit_c" + std::to_string(k));
    for (std::int32_t b = kFirstBin; b <= kLastBin; ++b) {
        Put(",");
        // With a common scale of 2.5 Hz per bin, bin 10 is headed 25.000. Without one, no single
        // frequency fits the column, and readers must multiply the bin number by the row's
        // hz_per_bin.
        Put(commonHzPerBin ? FrequencyName(static_cast<double>(b) * *commonHzPerBin)
                           : "bin " + std::to_string(b));
    }
    Put(kEol);
}

CsvWriter::~CsvWriter() {
    // An exception leaving a destructor would end the program. Callers that need to know the
    // outcome call Flush and check the stream first.
    try {
        Spill();
    } catch (...) {
        // A stream that throws says so on its state too.
    }
}

// Returns a place for `bytes` characters, valid until the next Room or Put, which may spill or
// reallocate. The caller must then set used_ to the end of what it wrote, or the text is lost.
char* CsvWriter::Room(std::size_t bytes) {
    if (buffer_.size() - used_ < bytes) Spill();
    // A request larger than the whole buffer has already made the line above spill, so used_ is 0
    // and growing moves no pending text.
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    return buffer_.data() + used_;
}

void CsvWriter::Spill() {
    if (used_ == 0) return;
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
}

void CsvWriter::Flush() {
    Spill();
    out_.flush();
}

void CsvWriter::Put(std::string_view text) {
    char* p = Room(text.size());
    used_ = static_cast<std::size_t>(PutText(p, text) - buffer_.data());
}

// Formats the frequency texts of one scale and keeps them for following entries at the same scale,
// since formatting them anew for every entry would be wasted work.
void CsvWriter::FrequenciesFor(double hzPerBin) {
    if (frequenciesHzPerBin_ &&
        std::memcmp(&*frequenciesHzPerBin_, &hzPerBin, sizeof hzPerBin) == 0)
        return;
    frequencies_.clear();
    frequencyEnds_.clear();
    Entry scale;
    scale.hzPerBin = hzPerBin;
    char buf[kNumberRoom];
    for (std::size_t k = 0; k < static_cast<std::size_t>(kBinCount); ++k) {
        frequencies_.append(buf, PutDouble(buf, scale.FrequencyOf(k)));
        // The texts are joined without separators; text k runs from the end of text k-1, or from 0
        // for the first, to this offset.
        frequencyEnds_.push_back(static_cast<std::uint32_t>(frequencies_.size()));
    }
    frequenciesHzPerBin_ = hzPerBin;
}

// What both layouts write of an entry, worked out once.
struct CsvWriter::Row {
    std::string time;
    std::string_view kind;
    std::size_t texts; // room for the colony and the source, quoted
    analysis::TrueScale scale;
    std::string_view scaleName;
};

namespace {

// id, time_utc, kind, colony, hz_per_bin, scale: what every row of an entry
// in the long layout begins with, each field followed by its comma.
char* PutLongHead(char* q, const Entry& e, const std::string& time, std::string_view kind,
                  double hzPerBin, std::string_view scaleName) {
    q = PutInteger(q, e.id);
    *q++ = ',';
    q = PutText(q, time);
    *q++ = ',';
    q = PutText(q, kind);
    *q++ = ',';
    q = PutField(q, e.colony);
    *q++ = ',';
    q = PutDouble(q, hzPerBin);
    *q++ = ',';
    q = PutText(q, scaleName);
    *q++ = ',';
    return q;
}

// The wide layout's fields from id to level_max_v.
char* PutWideHead(char* p, const Entry& e, const std::string& time, std::string_view kind,
                  const analysis::TrueScale& scale, std::string_view scaleName) {
    p = PutInteger(p, e.id);
    *p++ = ',';
    p = PutText(p, time);
    *p++ = ',';
    p = PutText(p, kind);
    *p++ = ',';
    p = PutField(p, e.colony);
    *p++ = ',';
    // A missing colony number writes nothing, but its comma still follows, so later columns stay
    // aligned.
    if (e.colonyNumber) p = PutInteger(p, *e.colonyNumber);
    *p++ = ',';
    p = PutField(p, e.source);
    for (const double v : {e.sampleRate, scale.hzPerBin}) {
        *p++ = ',';
        p = PutDouble(p, v);
    }
    *p++ = ',';
    p = PutText(p, scaleName);
    for (const std::int64_t v : {e.sampleDelay, e.smoothWidth}) {
        *p++ = ',';
        p = PutInteger(p, v);
    }
    for (const double v : {e.outputGain, e.inputSensitivity}) {
        *p++ = ',';
        p = PutDouble(p, v);
    }
    *p++ = ',';
    p = PutInteger(p, e.frames);
    for (const double v : {e.levelMinVolts, e.levelMaxVolts}) {
        *p++ = ',';
        p = PutDouble(p, v);
    }
    return p;
}

// The fitted curve's maxima, labelled at HzPerBin, in one field at the
// entry's true scale, separated by spaces; then the magnitudes' own peaks.
char* PutMaximaAndPeaks(char* p, const Entry& e, const analysis::TrueScale& scale,
                        const std::vector<analysis::TruePeak>& peaks) {
    *p++ = ',';
    // Dividing by the labelled scale gives the position in bins, and multiplying by the true scale
    // gives true hertz: 500 Hz at 2.0 Hz per bin is position 250, or 625 Hz at 2.5. Equal scales
    // skip this, so no rounding creeps in, and the check above zero prevents a division by zero.
    const bool rescale = e.hzPerBin > 0.0 && scale.hzPerBin != e.hzPerBin;
    for (std::size_t i = 0; i < e.maximaHz.size(); ++i) {
        if (i != 0) *p++ = ' ';
        p = PutDouble(p, rescale ? e.maximaHz[i] / e.hzPerBin * scale.hzPerBin : e.maximaHz[i]);
    }
    *p++ = ',';
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (i != 0) *p++ = ' ';
        p = PutDouble(p, peaks[i].hz);
    }
    return p;
}

// fit_c0 .. fit_c7, then a magnitude per bin.
char* PutFitAndBins(char* p, const Entry& e) {
    for (std::size_t k = 0; k <= 7; ++k) {
        *p++ = ',';
        // Coefficients an entry lacks become empty fields, as do missing magnitudes below, so
        // every wide row has the same number of columns.
        if (k < e.fitCoefficients.size()) p = PutDouble(p, e.fitCoefficients[k]);
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(kBinCount); ++k) {
        *p++ = ',';
        if (k < e.magnitudes.size()) p = PutMagnitude(p, e.magnitudes[k]);
    }
    return p;
}

} // namespace

void CsvWriter::Write(const Entry& e) {
    const analysis::TrueScale scale = ScaleOf(e);
    const Row row{FormatTime(e.timeMs), KindName(e.kind),
                  2 * (e.colony.size() + e.source.size()) + 4, scale, ScaleName(scale.origin)};
    if (layout_ == CsvLayout::Long)
        WriteLong(e, row);
    else
        WriteWide(e, row);
}

void CsvWriter::WriteLong(const Entry& e, const Row& row) {
    const auto frequencyOf = [&](std::size_t k) {
        return static_cast<double>(kFirstBin + static_cast<std::int32_t>(k)) * row.scale.hzPerBin;
    };
    FrequenciesFor(row.scale.hzPerBin);
    // What every row of the entry begins with, formatted once.
    prefix_.resize(row.texts + 2 * kNumberRoom + row.time.size() + row.kind.size() +
                   row.scaleName.size() + 8);
    char* q = PutLongHead(prefix_.data(), e, row.time, row.kind, row.scale.hzPerBin, row.scaleName);
    const std::string_view head(prefix_.data(), static_cast<std::size_t>(q - prefix_.data()));
    // An entry without magnitudes writes no row in this layout.
    const std::size_t rows = e.magnitudes.size();
    // Each row is the head, two numbers, one comma and the two characters of the line end.
    // Reserving all rows at once keeps p valid through the loop.
    char* p = Room(rows * (head.size() + 2 * kNumberRoom + 4));
    std::uint32_t from = 0;
    for (std::size_t k = 0; k < rows; ++k) {
        p = PutText(p, head);
        if (k < frequencyEnds_.size()) {
            p = PutText(p, std::string_view(frequencies_).substr(from, frequencyEnds_[k] - from));
            from = frequencyEnds_[k];
        } else {
            // Bins past kBinCount have no prepared text, so their frequency is worked out here.
            p = PutDouble(p, frequencyOf(k));
        }
        *p++ = ',';
        p = PutMagnitude(p, e.magnitudes[k]);
        p = PutText(p, kEol);
    }
    used_ = static_cast<std::size_t>(p - buffer_.data());
}

void CsvWriter::WriteWide(const Entry& e, const Row& row) {
    const std::vector<analysis::TruePeak> peaks =
        analysis::StrongestPeaks(e.magnitudes, row.scale.hzPerBin, 3, kFirstBin);
    // Counts number slots: 16 for the leading fields, more than they use, then maxima, peaks, 8
    // coefficients and the bins. Each slot below has one extra byte for its separator; the final 8
    // cover the remaining commas and the line end.
    const std::size_t numbers =
        16 + e.maximaHz.size() + peaks.size() + 8 + static_cast<std::size_t>(kBinCount);
    char* p = Room(row.texts + row.time.size() + row.kind.size() + row.scaleName.size() +
                   numbers * (kNumberRoom + 1) + 8);
    p = PutWideHead(p, e, row.time, row.kind, row.scale, row.scaleName);
    p = PutMaximaAndPeaks(p, e, row.scale, peaks);
    p = PutFitAndBins(p, e);
    p = PutText(p, kEol);
    used_ = static_cast<std::size_t>(p - buffer_.data());
}

void WriteCsv(std::ostream& out, const std::vector<Entry>& entries, CsvLayout layout) {
    CsvWriter csv(out, layout, CommonHzPerBin(entries));
    for (const auto& e : entries)
        csv.Write(e);
    csv.Flush();
}

void ExportCsv(Journal& j, const Query& query, CsvLayout layout, std::ostream& out) {
    Query light = query;
    light.withMagnitudes = false;
    std::optional<double> common;
    bool first = true;
    // A first reading without magnitudes finds the common scale, because the header precedes all
    // rows. Scales 2.5, 2.5, 2.4 reset `common` at the third entry, and `first` being false keeps
    // it from being set again.
    j.ForEach(light, [&](const Entry& e) {
        const double hzPerBin = ScaleOf(e).hzPerBin;
        if (first)
            common = hzPerBin;
        else if (common && *common != hzPerBin)
            common.reset();
        first = false;
    });
    CsvWriter csv(out, layout, common);
    j.ForEach(query, [&](const Entry& e) {
        csv.Write(e);
        // Throwing ends the reading early once the stream has failed. As rows are buffered, a
        // failure shows only after the spill that met it.
        if (!out) throw std::ios_base::failure("write failed");
    });
    csv.Flush();
    // The last block reaches the stream in Flush, after the final check in the loop, so it needs a
    // check of its own.
    if (!out) throw std::ios_base::failure("write failed");
}

void ExportCsvToFile(Journal& j, const Query& query, CsvLayout layout, const std::string& path) {
    rt::FileReplacer file(path);
    rt::FileReplacerBuf buffer(file);
    std::ostream out(&buffer);
    try {
        ExportCsv(j, query, layout, out);
    } catch (const std::ios_base::failure&) {
        // The write's own reason ("Disk full"), never a part of it committed.
        throw rt::Error(buffer.Failure().empty() ? rt::IoErrorMessage(EIO) : buffer.Failure());
    }
    // Reached only when the export threw nothing; other exceptions, such as those from reading the
    // journal, pass through uncaught and skip it too.
    buffer.Commit();
}

} // namespace journal
