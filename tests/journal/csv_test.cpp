// The journal's CSV: RFC 4180 rows that read back to the very doubles (the
// magnitudes to their binary32), in both layouts, whatever the locale says
// about decimal points.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

#include "journal/csv.h"
#include "support/journal_samples.h"

using testing_support::SampleEntry;

namespace {

// Splits RFC 4180 text into rows of fields; fails the test on a bare LF or
// a row that does not end in CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        auto& field = rows.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at " << i;
            ++i;
            rows.emplace_back(1);
        } else {
            EXPECT_NE(c, '\n') << "bare LF at " << i;
            field += c;
        }
    }
    EXPECT_EQ(rows.back(), std::vector<std::string>(1)) << "last row without CR LF";
    rows.pop_back();
    return rows;
}

double Number(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "not a number: " << s;
    return v;
}

// A magnitude's text read as the binary32 it stands for.
double Binary32(const std::string& s) {
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "not a number: " << s;
    return static_cast<double>(v);
}

// A locale whose decimal point is a comma and which groups thousands, as
// Czech and German users have it.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    std::string do_grouping() const override { return "\3"; }
};

class CommaLocale {
  public:
    CommaLocale()
        : old_(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {}
    ~CommaLocale() { std::locale::global(old_); }

  private:
    std::locale old_;
};

std::vector<journal::Entry> TwoEntries() {
    auto a = SampleEntry("7", 1'709'210'096'789, 1);
    a.id = 1;
    auto b = SampleEntry("Lípa, \"u plotu\"\r\nstará", 1'709'210'100'000, 2);
    b.id = 2;
    b.kind = journal::Kind::Reference;
    b.fitCoefficients.clear();
    b.colonyNumber.reset();
    b.maximaHz = {1234.5};
    // Measured at 2793 Hz: 1.36376953125 Hz a bin, the HzPerBin they were labelled at.
    a.sampleRate = b.sampleRate = 2793.0;
    return {a, b};
}

} // namespace

TEST(JournalCsv, WideRowsReadBackToTheSameDoubles) {
    CommaLocale comma;
    const auto entries = TwoEntries();
    std::ostringstream out;
    out.imbue(std::locale());
    journal::WriteCsv(out, entries, journal::CsvLayout::Wide);
    const auto rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 3u);
    const auto& header = rows[0];
    // fit_c8 is not written: the curve is of degree 7.
    ASSERT_EQ(header.size(), 18u + 8u + 503u);
    EXPECT_EQ(header[1], "time_utc");
    EXPECT_EQ(header[7], "hz_per_bin");
    EXPECT_EQ(header[8], "scale");
    EXPECT_EQ(header[16], "maxima_hz");
    EXPECT_EQ(header[17], "peaks_hz");
    EXPECT_EQ(header[18], "fit_c0");
    EXPECT_EQ(header[25], "fit_c7");
    // Bin columns are named by their frequency in Hz, with 3 decimals.
    EXPECT_EQ(header[26], "13.638");     // bin 10 at 1.36376953125 Hz
    EXPECT_EQ(header.back(), "698.250"); // bin 512
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const auto& e = entries[r - 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[1], journal::FormatTime(e.timeMs));
        EXPECT_EQ(row[3], e.colony);
        EXPECT_EQ(row[6], journal::CsvNumber(e.sampleRate));
        EXPECT_EQ(Number(row[6]), e.sampleRate);
        // Magnitudes that are no binary32 (not from a journal) keep every bit.
        for (std::size_t k = 0; k < e.magnitudes.size(); ++k)
            ASSERT_EQ(Number(row[26 + k]), e.magnitudes[k]) << "bin " << k + 10;
        EXPECT_EQ(Number(row[7]), 1.36376953125);
        EXPECT_EQ(row[8], "measured");
    }
    EXPECT_EQ(rows[1][2], "recording");
    EXPECT_EQ(rows[1][4], "7");
    EXPECT_EQ(rows[1][16], "274 410 1e-320");
    EXPECT_EQ(Number(rows[1][19]), 1.0 / 3.0);
    EXPECT_EQ(Number(rows[1][25]), 1.0e-17);
    EXPECT_EQ(rows[2][2], "reference");
    EXPECT_EQ(rows[2][4], "");  // no colony number
    EXPECT_EQ(rows[2][18], ""); // no fit
    EXPECT_EQ(rows[2][16], "1234.5");
}

TEST(JournalCsv, FrequencyColumnsHaveThreeDecimals) {
    auto entries = TwoEntries();
    for (auto& e : entries)
        e.sampleRate = 1.3513513513513512 * 2048;
    std::ostringstream out;
    journal::WriteCsv(out, entries, journal::CsvLayout::Wide);
    const auto header = ParseCsv(out.str())[0];
    EXPECT_EQ(header[26], "13.514");
    EXPECT_EQ(header[27], "14.865");
    EXPECT_EQ(header.back(), "691.892");
}

TEST(JournalCsv, MagnitudesAsTheJournalKeepsThemAreTheShortestTextOfTheirBinary32) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {journal::StoredMagnitude(0.1), "0.1"},
        {journal::StoredMagnitude(1.0 / 3.0), "0.33333334"},
        {journal::StoredMagnitude(2560.123456789), "2560.1235"},
        {journal::StoredMagnitude(1e-40), "1e-40"},
        {journal::StoredMagnitude(-0.0), "-0"},
        {journal::StoredMagnitude(1e39), "inf"},
        {0.1, "0.1"},                                       // a double: its own shortest text
        {1.0 + std::ldexp(1.0, -30), "1.0000000009313226"}, // no binary32: every digit
        {std::nan(""), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal::CsvMagnitude(c.value), c.text) << c.value;

    // In both layouts, each reads back as a binary32 to the stored bits.
    auto e = journal::AsStored(TwoEntries()[0]);
    for (const auto layout : {journal::CsvLayout::Wide, journal::CsvLayout::Long}) {
        std::ostringstream out;
        journal::WriteCsv(out, {e}, layout);
        const auto rows = ParseCsv(out.str());
        for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
            const std::string& text =
                layout == journal::CsvLayout::Wide ? rows[1][26 + k] : rows[1 + k][7];
            ASSERT_EQ(Binary32(text), e.magnitudes[k]) << text;
            ASSERT_EQ(text, journal::CsvMagnitude(e.magnitudes[k]));
        }
    }
}

TEST(JournalCsv, WideColumnsByBinWhenScalesDiffer) {
    auto entries = TwoEntries();
    entries[1].sampleRate = 1.5 * 2048;
    std::ostringstream out;
    journal::WriteCsv(out, entries, journal::CsvLayout::Wide);
    const auto header = ParseCsv(out.str())[0];
    EXPECT_EQ(header[26], "bin 10");
    EXPECT_EQ(header.back(), "bin 512");
}

TEST(JournalCsv, LongHasOneRowPerEntryAndBin) {
    CommaLocale comma;
    auto entries = TwoEntries();
    entries[1].sampleRate = 0.0; // not measured: its HzPerBin, calibrated
    entries[1].hzPerBin = 1.5;   // each row says its own scale
    std::ostringstream out;
    journal::WriteCsv(out, entries, journal::CsvLayout::Long);
    const auto rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 1u + 2u * 503u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "time_utc", "kind", "colony", "hz_per_bin",
                                                 "scale", "frequency_hz", "magnitude"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& e = entries[(i - 1) / 503];
        const std::size_t k = (i - 1) % 503;
        ASSERT_EQ(rows[i].size(), 8u);
        ASSERT_EQ(Number(rows[i][0]), static_cast<double>(e.id));
        ASSERT_EQ(rows[i][1], journal::FormatTime(e.timeMs));
        ASSERT_EQ(rows[i][2], journal::KindName(e.kind));
        ASSERT_EQ(rows[i][3], e.colony);
        const double hzPerBin = i <= 503 ? 1.36376953125 : 1.5;
        ASSERT_EQ(Number(rows[i][4]), hzPerBin);
        ASSERT_EQ(rows[i][5], i <= 503 ? "measured" : "calibrated");
        ASSERT_EQ(Number(rows[i][6]), (10.0 + static_cast<double>(k)) * hzPerBin);
        ASSERT_EQ(Number(rows[i][7]), e.magnitudes[k]);
    }
}

TEST(JournalCsv, ManyEntriesAndLongFieldsComeThroughWhole) {
    // More than the writer holds at once, and fields longer than any row's usual.
    std::vector<journal::Entry> entries;
    for (int i = 0; i < 150; ++i) {
        auto e = journal::AsStored(SampleEntry(i % 50 ? "7" : std::string(3000, '"') + ",x",
                                               1'709'210'096'789 + i, static_cast<unsigned>(i)));
        e.id = i + 1;
        e.sampleRate = 0.0;
        e.hzPerBin = i < 75 ? 1.3514 : 2.5;
        e.source = std::string(5000, 's');
        entries.push_back(e);
    }
    for (const auto layout : {journal::CsvLayout::Wide, journal::CsvLayout::Long}) {
        std::ostringstream out;
        journal::WriteCsv(out, entries, layout);
        const auto rows = ParseCsv(out.str());
        const bool wide = layout == journal::CsvLayout::Wide;
        ASSERT_EQ(rows.size(), 1 + entries.size() * (wide ? 1 : 503));
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::size_t i = wide ? r - 1 : (r - 1) / 503;
            const std::size_t k = wide ? 502 : (r - 1) % 503;
            const auto& e = entries[i];
            ASSERT_EQ(rows[r][3], e.colony) << r;
            if (wide) {
                ASSERT_EQ(rows[r][5], e.source) << r;
            }
            ASSERT_EQ(Binary32(rows[r].back()), e.magnitudes[k]) << r;
            if (!wide) {
                ASSERT_EQ(Number(rows[r][6]), (10.0 + static_cast<double>(k)) * e.hzPerBin);
            }
        }
    }
}

// Entries of a tone of 300 Hz and a weaker one of 450 Hz, as the monitor
// journals them on the simulated hive in a fresh folder (measured at 2767.57
// Hz, HzPerBin 1: the curve labelled in bins), and the same without a rate.
TEST(JournalCsv, FrequenciesInTrueHertzAndTheMagnitudesOwnPeaksBesideTheFittedMaxima) {
    journal::Entry e = TwoEntries()[0];
    e.sampleRate = 2767.5675675675675; // 2048 x 300 / 222
    e.hzPerBin = 1.0;
    e.maximaHz = {232.0, 28.0}; // the fitted curve's, in bins
    for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
        const double bin = 10.0 + static_cast<double>(k);
        e.magnitudes[k] = 0.05 + 3.0 * std::exp(-std::pow((bin - 222.0) / 1.5, 2)) +
                          1.5 * std::exp(-std::pow((bin - 333.0) / 1.5, 2));
    }
    journal::Entry bins = e;
    bins.id = 2;
    bins.sampleRate = 0.0;
    std::ostringstream out;
    journal::WriteCsv(out, {e, bins}, journal::CsvLayout::Wide);
    const auto rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 3u);
    const double hzPerBin = 2767.5675675675675 / 2048;
    EXPECT_EQ(Number(rows[1][7]), hzPerBin);
    EXPECT_EQ(rows[1][8], "measured");
    std::istringstream peaks(rows[1][17]);
    double first = 0, second = 0, third = 0;
    peaks >> first >> second;
    EXPECT_NEAR(first, 300.0, 1e-9);
    EXPECT_NEAR(second, 450.0, 1e-9);
    EXPECT_FALSE(peaks >> third) << rows[1][17];
    std::istringstream maxima(rows[1][16]);
    maxima >> first >> second;
    EXPECT_NEAR(first, 232.0 * hzPerBin, 1e-9);
    EXPECT_NEAR(second, 28.0 * hzPerBin, 1e-9);
    // Neither measured nor calibrated: bins, and said so.
    EXPECT_EQ(Number(rows[2][7]), 1.0);
    EXPECT_EQ(rows[2][8], "uncalibrated");
    EXPECT_EQ(rows[2][16], "232 28");
    EXPECT_EQ(rows[2][17], "222 333");
    EXPECT_EQ(rows[0][26], "bin 10"); // the two scales differ
}

TEST(JournalCsv, NumbersAndFields) {
    EXPECT_EQ(journal::CsvNumber(0.1), "0.1");
    EXPECT_EQ(journal::CsvNumber(-2.5e-7), "-2.5e-07");
    EXPECT_EQ(journal::CsvNumber(1e21), "1e+21");
    EXPECT_EQ(journal::CsvNumber(std::nan("")), "");
    EXPECT_EQ(journal::CsvField("plain"), "plain");
    EXPECT_EQ(journal::CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(journal::CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(journal::CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(journal::ParseCsvLayout("wide"), journal::CsvLayout::Wide);
    EXPECT_EQ(journal::ParseCsvLayout("Long"), std::nullopt);
}
