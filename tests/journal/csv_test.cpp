// The journal's CSV: RFC 4180 rows that read back to the very doubles, in
// both layouts, whatever the locale says about decimal points.
#include <gtest/gtest.h>

#include <charconv>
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
    ASSERT_EQ(header.size(), 16u + 9u + 503u);
    EXPECT_EQ(header[1], "time_utc");
    EXPECT_EQ(header[16], "fit_c0");
    // Bin columns are named by their frequency in Hz.
    EXPECT_EQ(header[25], "13.6376953125"); // bin 10
    EXPECT_EQ(header.back(), "698.25");     // bin 512 at 1.36376953125 Hz
    EXPECT_EQ(Number(header.back()), 512 * 1.36376953125);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const auto& e = entries[r - 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[1], journal::FormatTime(e.timeMs));
        EXPECT_EQ(row[3], e.colony);
        EXPECT_EQ(row[6], journal::CsvNumber(e.sampleRate));
        EXPECT_EQ(Number(row[6]), e.sampleRate);
        for (std::size_t k = 0; k < e.magnitudes.size(); ++k)
            ASSERT_EQ(Number(row[25 + k]), e.magnitudes[k]) << "bin " << k + 10;
    }
    EXPECT_EQ(rows[1][2], "recording");
    EXPECT_EQ(rows[1][4], "7");
    EXPECT_EQ(rows[1][15], "274 410 1e-320");
    EXPECT_EQ(Number(rows[1][17]), 1.0 / 3.0);
    EXPECT_EQ(rows[2][2], "reference");
    EXPECT_EQ(rows[2][4], "");  // no colony number
    EXPECT_EQ(rows[2][16], ""); // no fit
    EXPECT_EQ(rows[2][15], "1234.5");
}

TEST(JournalCsv, WideColumnsByBinWhenScalesDiffer) {
    auto entries = TwoEntries();
    entries[1].hzPerBin = 1.5;
    std::ostringstream out;
    journal::WriteCsv(out, entries, journal::CsvLayout::Wide);
    const auto header = ParseCsv(out.str())[0];
    EXPECT_EQ(header[25], "bin 10");
    EXPECT_EQ(header.back(), "bin 512");
}

TEST(JournalCsv, LongHasOneRowPerEntryAndBin) {
    CommaLocale comma;
    const auto entries = TwoEntries();
    std::ostringstream out;
    journal::WriteCsv(out, entries, journal::CsvLayout::Long);
    const auto rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 1u + 2u * 503u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"id", "time_utc", "colony", "frequency_hz", "magnitude"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& e = entries[(i - 1) / 503];
        const std::size_t k = (i - 1) % 503;
        ASSERT_EQ(rows[i].size(), 5u);
        EXPECT_EQ(rows[i][2], e.colony);
        ASSERT_EQ(Number(rows[i][3]), (10.0 + static_cast<double>(k)) * e.hzPerBin);
        ASSERT_EQ(Number(rows[i][4]), e.magnitudes[k]);
    }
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
