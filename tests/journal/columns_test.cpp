// The heat maps' column levels read from an SQLite journal: as the plain way
// computes them, bit for bit; a zoom reaches every entry; and a colony is
// read in its index's order, its magnitudes never sorted.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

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

} // namespace
