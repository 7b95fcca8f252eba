#include "journal/csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <ios>
#include <ostream>

#include "runtime/runtime.h"

namespace journal {

std::optional<CsvLayout> ParseCsvLayout(std::string_view text) {
    if (text == "wide") return CsvLayout::Wide;
    if (text == "long") return CsvLayout::Long;
    return std::nullopt;
}

std::optional<double> CommonHzPerBin(const std::vector<Entry>& entries) {
    if (entries.empty()) return std::nullopt;
    for (const auto& e : entries)
        if (e.hzPerBin != entries.front().hzPerBin) return std::nullopt;
    return entries.front().hzPerBin;
}

std::string CsvNumber(double value) {
    if (std::isnan(value)) return {};
    char buf[64];
    // to_chars is locale-independent: always '.', shortest text that reads back exactly.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

constexpr const char* kEol = "\r\n";

std::string Integer(std::int64_t v) {
    return std::to_string(v);
}

} // namespace

CsvWriter::CsvWriter(std::ostream& out, CsvLayout layout, std::optional<double> commonHzPerBin)
    : out_(out), layout_(layout) {
    if (layout_ == CsvLayout::Long) {
        out_ << "id,time_utc,colony,frequency_hz,magnitude" << kEol;
        return;
    }
    std::string header = "id,time_utc,kind,colony,colony_number,source,sample_rate_hz,"
                         "hz_per_bin,sample_delay,smooth_width,output_gain,input_sensitivity,"
                         "frames,level_min_v,level_max_v,maxima_hz";
    for (int k = 0; k <= 8; ++k)
        header += ",fit_c" + std::to_string(k);
    for (std::int32_t b = kFirstBin; b <= kLastBin; ++b) {
        header += ',';
        header += commonHzPerBin ? CsvField(CsvNumber(static_cast<double>(b) * *commonHzPerBin))
                                 : "bin " + std::to_string(b);
    }
    out_ << header << kEol;
}

void CsvWriter::Write(const Entry& e) {
    const std::string time = FormatTime(e.timeMs);
    if (layout_ == CsvLayout::Long) {
        const std::string prefix = Integer(e.id) + ',' + time + ',' + CsvField(e.colony) + ',';
        std::string rows;
        rows.reserve(e.magnitudes.size() * 48);
        for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
            rows += prefix;
            rows += CsvNumber(e.FrequencyOf(k));
            rows += ',';
            rows += CsvNumber(e.magnitudes[k]);
            rows += kEol;
        }
        out_ << rows;
        return;
    }
    std::string row;
    row.reserve(12000);
    row += Integer(e.id) + ',' + time + ',' + KindName(e.kind) + ',' + CsvField(e.colony) + ',';
    if (e.colonyNumber) row += Integer(*e.colonyNumber);
    row += ',' + CsvField(e.source);
    for (const double v : {e.sampleRate, e.hzPerBin})
        row += ',' + CsvNumber(v);
    row += ',' + Integer(e.sampleDelay) + ',' + Integer(e.smoothWidth);
    for (const double v : {e.outputGain, e.inputSensitivity})
        row += ',' + CsvNumber(v);
    row += ',' + Integer(e.frames);
    for (const double v : {e.levelMinVolts, e.levelMaxVolts})
        row += ',' + CsvNumber(v);
    // The maxima in one field, separated by spaces.
    std::string maxima;
    for (const double hz : e.maximaHz)
        maxima += (maxima.empty() ? "" : " ") + CsvNumber(hz);
    row += ',' + maxima;
    for (std::size_t k = 0; k <= 8; ++k) {
        row += ',';
        if (k < e.fitCoefficients.size()) row += CsvNumber(e.fitCoefficients[k]);
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(kBinCount); ++k) {
        row += ',';
        if (k < e.magnitudes.size()) row += CsvNumber(e.magnitudes[k]);
    }
    out_ << row << kEol;
}

void WriteCsv(std::ostream& out, const std::vector<Entry>& entries, CsvLayout layout) {
    CsvWriter csv(out, layout, CommonHzPerBin(entries));
    for (const auto& e : entries)
        csv.Write(e);
}

void ExportCsv(Journal& j, const Query& query, CsvLayout layout, std::ostream& out) {
    Query light = query;
    light.withMagnitudes = false;
    std::optional<double> common;
    bool first = true;
    j.ForEach(light, [&](const Entry& e) {
        if (first)
            common = e.hzPerBin;
        else if (common && *common != e.hzPerBin)
            common.reset();
        first = false;
    });
    CsvWriter csv(out, layout, common);
    j.ForEach(query, [&](const Entry& e) {
        csv.Write(e);
        if (!out) throw std::ios_base::failure("write failed");
    });
    out.flush();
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
    buffer.Commit();
}

} // namespace journal
