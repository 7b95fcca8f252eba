// Colony events and bands in the SQLite journal, and a journal of the
// version before them: read as it is, migrated when opened for writing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "journal/journal.h"
#include "support/event_cases.h"
#include "support/journal_samples.h"
#include "support/journal_v1.h"
#include "support/journal_v2.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using journal::Journal;
using testing_support::ReadBytes;
using testing_support::SampleEntry;
using testing_support::SampleEvent;
using testing_support::TempDir;

namespace {

// Runs the SQL on a connection of its own, apart from any Journal the test holds. sqlite3_exec
// takes several statements separated by semicolons in one string. A failed ASSERT leaves only this
// function, so the calling test goes on.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Gives the first column of the query's first row. The result stays -1 if opening, preparing or
// stepping fails, so a query that could not run is not mistaken for a count of 0.
std::int64_t Count(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// Twenty entries 15 minutes apart (900'000 ms), with ids 1 to 20 rising with time. Every third,
// from id 1 on, belongs to "Lípa" and the rest to "7", so both colonies are interleaved and one
// name is not ASCII.
std::vector<journal::Entry> OldEntries() {
    std::vector<journal::Entry> old;
    for (int i = 0; i < 20; ++i) {
        old.push_back(SampleEntry(i % 3 == 0 ? "Lípa" : "7", 1'700'000'000'000 + i * 900'000,
                                  static_cast<std::uint64_t>(i + 1)));
        old.back().id = i + 1;
    }
    // Id 2 is a reference without a fit, so a migration must also carry over another kind and an
    // empty list of coefficients.
    old[1].kind = journal::Kind::Reference;
    old[1].fitCoefficients.clear();
    return old;
}

std::vector<journal::Entry> Stored(const std::vector<journal::Entry>& entries) {
    std::vector<journal::Entry> out;
    for (const auto& e : entries)
        out.push_back(journal::AsStored(e));
    return out;
}

// After a migration: the entries as they were, events stored and found again.
void ExpectMigrated(const std::string& path, const std::vector<journal::Entry>& entries) {
    // The first time is that of id 2 (1'700'000'000'000 + 900'000). Ids 2 and 3, linked below, are
    // both entries of colony "7", as the event is.
    journal::Event e =
        SampleEvent("7", journal::EventKind::Queenless, 1'700'000'900'000, 1'700'010'000'000);
    e.entries = {2, 3};
    {
        // The writing journal is closed at the end of this block, so what is compared afterwards
        // has been read back from the file by a new one.
        auto j = Journal::Open(path);
        EXPECT_EQ(j->SchemaVersion(), 3);
        EXPECT_EQ(j->Entries({}), entries);
        EXPECT_EQ(j->CheckIntegrity(), "ok");
        EXPECT_TRUE(j->Events({}).empty());
        // The id is given by the journal. It is kept in e so that the whole event can be compared
        // below.
        e.id = j->AddEvent(e);
        j->SetBands({{"warble", 220.0, 290.0}});
    }
    auto ro = Journal::Open(path, journal::OpenMode::ReadOnly);
    EXPECT_EQ(ro->SchemaVersion(), 3);
    EXPECT_EQ(ro->Events({}), std::vector<journal::Event>{e});
    EXPECT_EQ(ro->StoredBands(), (std::vector<journal::Band>{{"warble", 220.0, 290.0}}));
}

class SqliteEvents : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: the path needs the folder, and the
    // journal is closed before the folder object goes.
    TempDir dir_{"hive-events-test"};
    std::string path_ = dir_.File("journal.sqlite");
    std::unique_ptr<Journal> j_ = Journal::Open(path_);
};

} // namespace

TEST_F(SqliteEvents, AreStoredExtendedAndClosed) {
    testing_support::CheckEventsAreStoredExtendedAndClosed(*j_);
    // What another program reads is what this one wrote.
    EXPECT_EQ(Journal::Open(path_, journal::OpenMode::ReadOnly)->Events({}), j_->Events({}));
}

TEST_F(SqliteEvents, QueriesSelectColoniesOverlappingTimesAndKinds) {
    testing_support::CheckEventQueries(*j_);
}

TEST_F(SqliteEvents, AreReplacedWholeOrNotAtAll) {
    // The callback makes the database refuse a toot event of the named colony, and an empty name
    // lifts the refusal. RAISE(ABORT) undoes only the failing statement, so earlier changes of the
    // same replacement vanish only if the journal rolls its transaction back.
    testing_support::CheckEventsAreReplacedWhole(*j_, [&](const std::string& colony) {
        Sql(path_, "DROP TRIGGER IF EXISTS refuse_event");
        if (!colony.empty())
            Sql(path_, "CREATE TRIGGER refuse_event AFTER INSERT ON events WHEN NEW.colony = '" +
                           colony +
                           "' AND NEW.kind = 'toot' BEGIN SELECT RAISE(ABORT, "
                           "'refused'); END");
    });
    // The entries of the events removed went with them.
    EXPECT_EQ(Count(path_, "SELECT count(*) FROM event_entries"), 0);
}

TEST_F(SqliteEvents, BandsAreKeptOverTheDefaults) {
    testing_support::CheckBandsAreKeptOverTheDefaults(*j_);
}

TEST_F(SqliteEvents, ReadOnlyRefusesEveryWrite) {
    j_->AddEvent(SampleEvent("1", journal::EventKind::Toot, 5, 5));
    auto ro = Journal::Open(path_, journal::OpenMode::ReadOnly);
    testing_support::CheckReadOnlyRefusesEventWrites(*ro);
}

TEST(SqliteEventsMigration, AVersion2JournalIsReadAsItIsAndMigratedWhenOpenedForWriting) {
    TempDir dir("hive-events-test");
    const std::string path = dir.File("journal.sqlite");
    const auto old = Stored(OldEntries());
    testing_support::WriteSqliteV2(path, old);
    const std::string before = ReadBytes(path);

    // Read-only (the events command, the export, the journal window): no
    // events, the caller's bands, the file unchanged to the byte.
    {
        auto ro = Journal::Open(path, journal::OpenMode::ReadOnly);
        EXPECT_EQ(ro->SchemaVersion(), 2);
        EXPECT_EQ(ro->Entries({}), old);
        EXPECT_TRUE(ro->Events({}).empty());
        EXPECT_EQ(ro->OpenEvent("7", journal::EventKind::Queenless), std::nullopt);
        EXPECT_EQ(ro->Bands(testing_support::SampleDefaultBands()),
                  testing_support::SampleDefaultBands());
        testing_support::CheckReadOnlyRefusesEventWrites(*ro);
    }
    EXPECT_EQ(ReadBytes(path), before);
    // Changes in WAL mode can sit in the -wal file while the main file keeps its bytes, so equal
    // bytes alone would not show that nothing was written. An empty -wal file is allowed.
    EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);

    ExpectMigrated(path, old);
}

TEST(SqliteEventsMigration, AVersion1JournalIsMigratedToTheEvents) {
    TempDir dir("hive-events-test");
    const std::string path = dir.File("journal.sqlite");
    const auto old = OldEntries();
    testing_support::WriteSqliteV1(path, old);
    // The old journal was written from the entries as made, so they are compared in the form the
    // journal keeps.
    ExpectMigrated(path, Stored(old));
}

TEST(SqliteEventsMigration, AFailedMigrationLeavesTheVersion2JournalAsItWas) {
    TempDir dir("hive-events-test");
    const std::string path = dir.File("journal.sqlite");
    testing_support::WriteSqliteV2(path, Stored(OldEntries()));
    // A table of the name the migration makes: it stops there, and rolls back.
    Sql(path, "CREATE TABLE event_bands (x INTEGER); PRAGMA wal_checkpoint(TRUNCATE);");
    // Taken after the checkpoint, which moves any WAL content into the main file. Otherwise the
    // added table could reach the main file later and change its bytes without any migration.
    const std::string before = ReadBytes(path);
    EXPECT_THROW(Journal::Open(path), journal::Error);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Journal::Open(path, journal::OpenMode::ReadOnly)->SchemaVersion(), 2);
}
