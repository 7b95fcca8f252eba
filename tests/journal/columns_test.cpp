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

TEST_F(SqliteColumns, AZoomReachesEveryEntry) {
    testing_support::ExpectZoomReachesEveryEntry(*journal_);
}

// The query a colony's levels are read with (the journal's own SQL for one
// colony of one kind in a time range) is planned on the (colony, time) index
// without a sort; the same over several colonies sorts, magnitudes and all.
TEST_F(SqliteColumns, OneColonyIsReadInItsIndexsOrderWithoutASort) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto plan = [&](const std::string& colonies) {
        const std::string sql = "EXPLAIN QUERY PLAN SELECT id, time_ms, magnitudes FROM entries "
                                "WHERE id > 0 AND colony IN (" +
                                colonies +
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
    const std::string several = plan("'1','2'");
    EXPECT_NE(several.find("TEMP B-TREE"), std::string::npos) << several;
    sqlite3_close(db);
}

} // namespace
