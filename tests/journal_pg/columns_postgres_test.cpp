// The heat maps' column levels read from a PostgreSQL journal: as the plain
// way computes them, bit for bit; a zoom reaches every entry; and a colony is
// read along the (colony, time, id) index, never sorted.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "journal/columns.h"
#include "journal/journal.h"
#include "support/column_cases.h"
#include "support/pg_cluster.h"
#include "support/pg_plan.h"

namespace testing_support {
PgCluster* SharedCluster();
}

namespace {

class PostgresColumns : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto* cluster = testing_support::SharedCluster();
        ASSERT_TRUE(cluster && cluster->Ok()) << (cluster ? cluster->Why() : "no cluster");
        url_ = new std::string(cluster->CreateDatabase("columns"));
        testing_support::WriteColumnJournal(*journal::Journal::Open(*url_));
    }
    static void TearDownTestSuite() {
        delete url_;
        url_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(url_);
        journal_ = journal::Journal::Open(*url_, journal::OpenMode::ReadOnly);
    }
    static std::string* url_;
    std::unique_ptr<journal::Journal> journal_;
};
std::string* PostgresColumns::url_ = nullptr;

TEST_F(PostgresColumns, LevelsPerColumnAreThePlainMeans) {
    testing_support::ExpectColumnLevelsAsPlain(*journal_);
}

TEST_F(PostgresColumns, SeveralColoniesAtOnceAsEachAlone) {
    testing_support::ExpectSeveralColoniesAsEachAlone(*journal_);
}

TEST_F(PostgresColumns, ReadInSlicesOfTimeAsInOneReading) {
    testing_support::ExpectSlicedReadingAsOneReading(*journal_);
}

TEST_F(PostgresColumns, HeadsOnlyAsTheWholeEntriesHaveThem) {
    testing_support::ExpectHeadsOnlyAsTheWholeEntries(*journal_);
}

TEST_F(PostgresColumns, AZoomReachesEveryEntry) {
    testing_support::ExpectZoomReachesEveryEntry(*journal_);
}

// The journal's query for one colony of one kind in a time range, planned
// with sequential scans and bitmap scans off (as on a large table): along
// the index, no sort of the rows.
TEST_F(PostgresColumns, OneColonyIsReadAlongItsIndexWithoutASort) {
    const std::string plan = testing_support::PlanOf(
        *url_, "SELECT id, time_ms, magnitudes FROM entries WHERE id > 0 AND colony IN ('1') "
               "AND time_ms >= 0 AND time_ms < 9000000000000000 AND kind = 'recording' "
               "ORDER BY time_ms, id");
    EXPECT_NE(plan.find("entries_by_colony_time"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sort"), std::string::npos) << plan;
}

} // namespace
