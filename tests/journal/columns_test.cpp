// The heat maps' column levels read from an SQLite journal: as the plain way
// computes them, bit for bit; a zoom reaches every entry; and a colony is
// read in its index's order, its magnitudes never sorted.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "journal/columns.h"
#include "journal/journal.h"
#include "support/column_cases.h"
#include "support/temp_dir.h"

namespace {

class SqliteColumns : public ::testing::Test {
  protected:
    void SetUp() override {
        journal_ = journal::Journal::Open(path_);
        testing_support::WriteColumnJournal(*journal_);
        journal_ = journal::Journal::Open(path_, journal::OpenMode::ReadOnly);
    }
    testing_support::TempDir dir_{"hive-columns"};
    std::string path_ = dir_.File("journal.sqlite");
    std::unique_ptr<journal::Journal> journal_;
};

TEST_F(SqliteColumns, LevelsPerColumnAreThePlainMeans) {
    testing_support::ExpectColumnLevelsAsPlain(*journal_);
}

TEST_F(SqliteColumns, SeveralColoniesAtOnceAsEachAlone) {
    testing_support::ExpectSeveralColoniesAsEachAlone(*journal_);
}

TEST_F(SqliteColumns, ReadInSlicesOfTimeAsInOneReading) {
    testing_support::ExpectSlicedReadingAsOneReading(*journal_);
}

TEST_F(SqliteColumns, HeadsOnlyAsTheWholeEntriesHaveThem) {
    testing_support::ExpectHeadsOnlyAsTheWholeEntries(*journal_);
}

TEST_F(SqliteColumns, AZoomReachesEveryEntry) {
    testing_support::ExpectZoomReachesEveryEntry(*journal_);
}

// The queries the levels are read with (the journal's own SQL for colonies of
// one kind in a time range): one colony on the (colony, time) index, several
// on the time index, neither sorting the rows with their magnitudes.
TEST_F(SqliteColumns, OneColonyIsReadInItsIndexsOrderWithoutASort) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto plan = [&](const std::string& colonies, const std::string& indexed = {}) {
        const std::string sql = "EXPLAIN QUERY PLAN SELECT id, time_ms, magnitudes FROM entries" +
                                indexed + " WHERE id > 0 AND colony IN (" + colonies +
                                ") AND time_ms >= 0 AND time_ms < 9e15 AND kind = 'recording' "
                                "ORDER BY time_ms, id";
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        std::string all;
        while (sqlite3_step(s) == SQLITE_ROW)
            all += reinterpret_cast<const char*>(sqlite3_column_text(s, 3)) + std::string("\n");
        sqlite3_finalize(s);
        return all;
    };
    const std::string one = plan("'1'");
    EXPECT_NE(one.find("entries_by_colony_time"), std::string::npos) << one;
    EXPECT_EQ(one.find("TEMP B-TREE"), std::string::npos) << one;
    // Several colonies by the colony index sort; along the time index they do not.
    const std::string sorted = plan("'1','2'");
    EXPECT_NE(sorted.find("TEMP B-TREE"), std::string::npos) << sorted;
    const std::string several = plan("'1','2'", " INDEXED BY entries_by_time");
    EXPECT_EQ(several.find("TEMP B-TREE"), std::string::npos) << several;
    sqlite3_close(db);
}

// The level of a magnitude is within 1.25 binary32 ulps of the exact 20 log10
// of its binary32 value, over the whole range a spectrum holds, the floor is
// -240 dB exactly, and a spectrum converted at once (four at a time, the
// rest alone) gives each magnitude's level bit for bit.
TEST(LevelDb, WithinAnUlpAndAQuarterOfTheExactLevel) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-12.0, 30.0);
    for (int i = 0; i < 200000; ++i) {
        const double m = std::pow(10.0, exponent(random));
        const auto f = static_cast<float>(m);
        const long double exact = 20.0L * std::log10(static_cast<long double>(f));
        const auto nearest = static_cast<float>(exact);
        const float ulp =
            std::nextafter(std::fabs(nearest), std::numeric_limits<float>::infinity()) -
            std::fabs(nearest);
        ASSERT_LE(std::fabs(static_cast<long double>(journal::LevelDbOf(m)) - exact),
                  1.25L * static_cast<long double>(ulp))
            << "magnitude " << m;
    }
    std::vector<double> spectrum(journal::kBinCount);
    for (auto& m : spectrum)
        m = std::pow(10.0, exponent(random));
    spectrum[7] = 0.0;
    spectrum[100] = std::nan("");
    spectrum[502] = std::numeric_limits<double>::infinity();
    std::vector<float> levels(spectrum.size());
    journal::LevelsDbOf(spectrum.data(), levels.data(), levels.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(levels[k]),
                  std::bit_cast<std::uint32_t>(journal::LevelDbOf(spectrum[k])))
            << "bin " << k;
    const struct {
        double magnitude;
        float level;
    } cases[] = {
        {1.0, 0.0f},      {10.0, 20.0f},   {1e6, 120.0f},           {0.0, -240.0f},
        {1e-13, -240.0f}, {-1.0, -240.0f}, {std::nan(""), -240.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal::LevelDbOf(c.magnitude), c.level) << c.magnitude;
    EXPECT_EQ(journal::LevelDbOf(std::numeric_limits<double>::infinity()),
              std::numeric_limits<float>::infinity());
    EXPECT_EQ(journal::LevelDbOf(1e300), std::numeric_limits<float>::infinity());
    EXPECT_NEAR(journal::LevelDbOf(1e-12), -240.0f, 2e-5f);
}

} // namespace
