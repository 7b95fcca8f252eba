// The journal in PostgreSQL, on a server these tests start in a temporary
// folder: the same entries, bit for bit, as from SQLite; the schema made on
// first use; passwords never shown; concurrent writers lose nothing.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "journal/backend.h"
#include "journal/journal.h"
#include "journal/seams.h"
#include "support/event_cases.h"
#include "support/journal_samples.h"
#include "support/journal_v1_postgres.h"
#include "support/journal_v2_postgres.h"
#include "support/pg_cluster.h"
#include "support/pg_plan.h"

using journal::Error;
using journal::Journal;
using testing_support::PgCluster;
using testing_support::SampleEntry;

namespace {

// Null outside the environment's SetUp and TearDown, which is why users test the pointer before
// they ask Ok().
PgCluster* cluster = nullptr;

// GoogleTest calls SetUp before the first test and TearDown after the last, so the tests share one
// server and keep apart by using databases of their own. A server that failed to start is not
// noticed here but by the Ok() checks in the tests.
class ClusterEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { cluster = new PgCluster(false); }
    void TearDown() override {
        delete cluster;
        cluster = nullptr;
    }
};

// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

} // namespace

namespace testing_support {
// Stands outside the unnamed namespace because the other PostgreSQL test files declare it
// themselves and link to it. It hands out the pointer as it is at the moment of the call and keeps
// ownership.
PgCluster* SharedCluster() {
    return cluster;
}
} // namespace testing_support

namespace {

// Gives each test an empty database named after it, so tests need not clean up their tables and
// may run in any order. Exec and Snapshot use connections of their own, beside those of the
// journal under test.
class PostgresJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cluster && cluster->Ok()) << (cluster ? cluster->Why() : "no cluster");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // BandsAreKeptOverTheDefaults becomes t_bandsarekeptoverthedefaults. PostgreSQL folds
        // unquoted names to lower case but takes the name in a URL as written, so a lower-case
        // name means the same in both. Names are cut at 63 bytes by default, which leaves a test's
        // name 61 characters; the longest here has 59.
        database_ = std::string("t_") + info->name();
        for (auto& c : database_)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        url_ = cluster->CreateDatabase(database_);
    }
    // Runs statements that return no rows; a SELECT would fail the status check. Several
    // statements in one string form one transaction, so a failure undoes them together. The ASSERT
    // leaves this helper but not the calling test.
    void Exec(const std::string& sql) {
        PGconn* c = PQconnectdb(url_.c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK);
        PGresult* r = PQexec(c, sql.c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
    }
    // Every table of the database and a digest of all its rows: what a
    // read must leave as it was.
    std::string Snapshot() {
        PGconn* c = PQconnectdb(url_.c_str());
        std::string out;
        // Sorted by name, so that two snapshots of the same tables compare equal as text. Indexes
        // are not listed, so adding one does not change a snapshot.
        PGresult* t = PQexec(c, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                "ORDER BY tablename");
        for (int i = 0; i < PQntuples(t); ++i) {
            const std::string table = PQgetvalue(t, i, 0);
            char* quoted = PQescapeIdentifier(c, table.c_str(), table.size());
            // Sorting the rows by their text makes the digest independent of where they lie in the
            // table. string_agg over no rows is null, which coalesce turns into an empty text, so
            // an empty table has a digest too.
            const std::string sql =
                "SELECT md5(coalesce(string_agg(x::text, ',' ORDER BY x::text), '')) FROM " +
                std::string(quoted) + " AS x";
            // Memory handed out by PQescapeIdentifier belongs to libpq and is released with
            // PQfreemem.
            PQfreemem(quoted);
            PGresult* d = PQexec(c, sql.c_str());
            out += table + ":" +
                   (PQresultStatus(d) == PGRES_TUPLES_OK ? PQgetvalue(d, 0, 0)
                                                         : PQresultErrorMessage(d)) +
                   "\n";
            PQclear(d);
        }
        PQclear(t);
        PQfinish(c);
        return out;
    }
    std::string database_;
    std::string url_;
};

} // namespace

TEST_F(PostgresJournal, EventsAreStoredExtendedAndClosed) {
    auto j = Journal::Open(url_);
    testing_support::CheckEventsAreStoredExtendedAndClosed(*j);
    // Read over a second connection, so the events must have been committed and not merely be
    // visible to the journal that wrote them.
    EXPECT_EQ(Journal::Open(url_, journal::OpenMode::ReadOnly)->Events({}), j->Events({}));
}

TEST_F(PostgresJournal, EventQueriesSelectColoniesOverlappingTimesAndKinds) {
    auto j = Journal::Open(url_);
    testing_support::CheckEventQueries(*j);
}

TEST_F(PostgresJournal, EventsAreReplacedWholeOrNotAtAll) {
    auto j = Journal::Open(url_);
    // The trigger raises an error when a toot of a colony listed in the table refused is inserted.
    // It fires after the insert, so the row and whatever the same transaction did before it must
    // be rolled back.
    Exec("CREATE TABLE refused (colony TEXT); "
         "CREATE FUNCTION refuse_event() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "IF NEW.kind = 'toot' AND NEW.colony IN (SELECT colony FROM refused) THEN "
         "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; "
         "CREATE TRIGGER refuse_event AFTER INSERT ON events FOR EACH ROW "
         "EXECUTE FUNCTION refuse_event()");
    // The shared check names the colony to refuse, or none with an empty name. The table is
    // emptied first, so at most one colony is refused at a time, and Exec commits before the
    // journal writes again.
    testing_support::CheckEventsAreReplacedWhole(*j, [&](const std::string& colony) {
        Exec("DELETE FROM refused");
        if (!colony.empty()) Exec("INSERT INTO refused VALUES ('" + colony + "')");
    });
    // The entries of the events removed went with them.
    PGconn* c = PQconnectdb(url_.c_str());
    // count(*) gives one row even for an empty table, and libpq hands the number over as text.
    PGresult* r = PQexec(c, "SELECT count(*) FROM event_entries");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), "0");
    PQclear(r);
    PQfinish(c);
}

TEST_F(PostgresJournal, BandsAreKeptOverTheDefaults) {
    auto j = Journal::Open(url_);
    testing_support::CheckBandsAreKeptOverTheDefaults(*j);
}

TEST_F(PostgresJournal, AVersion2JournalIsReadAsItIsAndMigratedWhenOpenedForWriting) {
    std::vector<journal::Entry> old;
    for (int i = 0; i < 30; ++i) {
        // Even places belong to colony 7 and odd ones to the other, 900'000 ms or a quarter of an
        // hour apart. AsStored gives the values as the journal keeps them, so the comparisons
        // below can be exact.
        old.push_back(journal::AsStored(SampleEntry(i % 2 == 0 ? "7" : "Lípa",
                                                    1'700'000'000'000 + i * 900'000,
                                                    static_cast<std::uint64_t>(i + 1))));
        old.back().id = i + 1;
    }
    testing_support::WritePostgresV2(url_, old);
    const std::string before = Snapshot();
    {
        auto ro = Journal::Open(url_, journal::OpenMode::ReadOnly);
        EXPECT_EQ(ro->SchemaVersion(), 2);
        EXPECT_EQ(ro->Entries({}), old);
        // A version 2 journal opened read-only answers questions about events as if there were
        // none, and gives back the default bands it is handed, instead of failing on what it does
        // not hold.
        EXPECT_TRUE(ro->Events({}).empty());
        EXPECT_EQ(ro->OpenEvent("7", journal::EventKind::Toot), std::nullopt);
        EXPECT_EQ(ro->Bands(testing_support::SampleDefaultBands()),
                  testing_support::SampleDefaultBands());
        testing_support::CheckReadOnlyRefusesEventWrites(*ro);
    }
    EXPECT_EQ(Snapshot(), before);

    // The event runs from old[2] to old[8]. Ids are places plus one, so entries 3, 5, 7 and 9 are
    // places 2, 4, 6 and 8, all of them even and so of colony 7.
    auto event = testing_support::SampleEvent("7", journal::EventKind::Queenless, old[2].timeMs,
                                              old[8].timeMs);
    event.entries = {3, 5, 7, 9};
    {
        auto j = Journal::Open(url_);
        EXPECT_EQ(j->SchemaVersion(), 3);
        EXPECT_EQ(j->Entries({}), old);
        event.id = j->AddEvent(event);
    }
    // Shows that the snapshot does notice a change, without which the equality after the read-only
    // opening would prove little.
    EXPECT_NE(Snapshot(), before);
    auto ro = Journal::Open(url_, journal::OpenMode::ReadOnly);
    EXPECT_EQ(ro->SchemaVersion(), 3);
    EXPECT_EQ(ro->Events({}), std::vector<journal::Event>{event});
}

// Several colonies' heads are read from an index alone. A journal of this
// version without it (made by an earlier build) gains it when opened for
// writing, not when read; the migrated version 2 above gains it too.
TEST_F(PostgresJournal, SeveralColoniesHeadsAreReadFromTheirIndexAlone) {
    // to_regclass gives null for an unknown name instead of an error, so the answer is a plain t
    // or f.
    const auto hasIndex = [&] {
        PGconn* c = PQconnectdb(url_.c_str());
        PGresult* r = PQexec(c, "SELECT to_regclass('entries_heads_by_time') IS NOT NULL");
        const bool has = PQresultStatus(r) == PGRES_TUPLES_OK && PQgetvalue(r, 0, 0)[0] == 't';
        PQclear(r);
        PQfinish(c);
        return has;
    };
    Journal::Open(url_)->Append(SampleEntry("1", 1000));
    EXPECT_TRUE(hasIndex());
    // Takes the index away to stand for the older journal. The read-only opening must leave it
    // missing and the next opening for writing must put it back.
    Exec("DROP INDEX entries_heads_by_time");
    Journal::Open(url_, journal::OpenMode::ReadOnly)->Colonies();
    EXPECT_FALSE(hasIndex());
    Journal::Open(url_)->Append(SampleEntry("2", 2000));
    EXPECT_TRUE(hasIndex());

    // The query a heat map's time axis sends for two colonies, planned as on
    // a large table: the index alone, no sort.
    Exec("VACUUM entries");
    // The query is written out here and does not follow the journal's own: a change there has to
    // be repeated here. A column the index lacks would rule out the index-only scan.
    const std::string plan = testing_support::PlanOf(
        url_, "SELECT id, time_ms, kind, colony, sample_rate, hz_per_bin FROM entries WHERE id > 0 "
              "AND colony IN ('1', '2') AND time_ms >= 0 AND time_ms < 9000000000000000 "
              "ORDER BY time_ms, id");
    EXPECT_NE(plan.find("Index Only Scan using entries_heads_by_time"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sort"), std::string::npos) << plan;
}

// A login that may write entries but not create an index (not the table's
// owner) opens a journal without the heads' index for writing all the same.
TEST_F(PostgresJournal, ALoginThatCannotAddTheHeadsIndexStillWrites) {
    // The schema is made first, by the owner, because the grants below reach just the tables and
    // sequences that exist when they run.
    Journal::Open(url_)->Append(SampleEntry("1", 1000));
    // Roles belong to the whole server and not to one database, so the test's database name is
    // part of the role's, and the role is dropped at the end.
    const std::string role = "writer_" + database_;
    Exec("DROP INDEX entries_heads_by_time");
    Exec("CREATE ROLE " + role + " LOGIN PASSWORD 'pw-" + role + "'");
    // Rights on the rows do not make the role an owner, and PostgreSQL lets just a table's owner
    // or a superuser create an index on it.
    Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    Exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role);
    const std::string url =
        "postgresql://" + role + ":pw-" + role + "@/" + database_ + "?host=" + cluster->SocketDir();
    {
        auto j = Journal::Open(url);
        j->Append(SampleEntry("1", 2000));
        EXPECT_EQ(j->Entries({}).size(), 2u);
    }
    // A role cannot be dropped while it still holds privileges. DROP OWNED takes back those
    // granted in this database, so it has to come before DROP ROLE.
    Exec("DROP OWNED BY " + role);
    Exec("DROP ROLE " + role);
}

TEST_F(PostgresJournal, AVersion1JournalIsMigratedToTheEvents) {
    std::vector<journal::Entry> old = {SampleEntry("1", 1), SampleEntry("2", 2)};
    testing_support::WritePostgresV1(url_, old);
    auto j = Journal::Open(url_);
    EXPECT_EQ(j->SchemaVersion(), 3);
    for (std::size_t i = 0; i < old.size(); ++i) {
        old[i] = journal::AsStored(old[i]);
        old[i].id = static_cast<std::int64_t>(i + 1);
    }
    EXPECT_EQ(j->Entries({}), old);
    // Begins and ends at 2 ms, the time of the second entry: an event of a single moment is
    // allowed.
    auto event = testing_support::SampleEvent("2", journal::EventKind::Toot, 2, 2);
    event.id = j->AddEvent(event);
    EXPECT_EQ(j->Events({}), std::vector<journal::Event>{event});
}

TEST_F(PostgresJournal, SchemaOnFirstUseAndEntriesBitForBit) {
    auto j = Journal::Open(url_);
    EXPECT_EQ(j->SchemaVersion(), journal::kSchemaVersion);
    auto a = SampleEntry("7", 1'700'000'000'000, 1);
    // Lies 1'000'000 ms before a but is appended after it, so the order by id and the order by
    // time differ: LastId is that of b, while Entries gives b first. Its empty coefficients and
    // missing number have to come back as such.
    auto b = SampleEntry("Lípa u plotu", 1'699'999'000'000, 2);
    b.kind = journal::Kind::Reference;
    b.fitCoefficients.clear();
    b.colonyNumber.reset();
    a.id = j->Append(a);
    b.id = j->Append(b);
    EXPECT_EQ(j->LastId(), b.id);
    const auto all = Journal::Open(url_, journal::OpenMode::ReadOnly)->Entries({});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], journal::AsStored(b)); // by time
    EXPECT_EQ(all[1], journal::AsStored(a));
    // A subnormal and the last bits of the doubles survive.
    EXPECT_EQ(
        std::memcmp(all[1].maximaHz.data(), a.maximaHz.data(), a.maximaHz.size() * sizeof(double)),
        0);

    journal::Query q;
    q.colonies = {"7"};
    // The range is one millisecond wide and holds just the time of a.
    q.fromMs = 1'700'000'000'000;
    q.toMs = 1'700'000'000'001;
    EXPECT_EQ(j->Entries(q).size(), 1u);
    q = {};
    // afterId leaves out the entry it names, so b alone remains; b is a reference, so asking for
    // recordings as well leaves nothing.
    q.afterId = a.id;
    EXPECT_EQ(j->Entries(q).size(), 1u);
    q.kind = journal::Kind::Recording;
    EXPECT_EQ(j->Entries(q).size(), 0u);
    const auto colonies = j->Colonies();
    ASSERT_EQ(colonies.size(), 2u);
    EXPECT_EQ(colonies[0], (journal::ColonySummary{"7", 7, 1, a.timeMs, a.timeMs}));
    EXPECT_EQ(colonies[1].colony, "Lípa u plotu");
    EXPECT_EQ(j->CheckIntegrity(), "ok");

    // Opening again finds the schema and changes nothing.
    EXPECT_EQ(Journal::Open(url_)->Entries({}).size(), 2u);
}

TEST_F(PostgresJournal, NewerVersionIsRefusedAndLeftUntouched) {
    Journal::Open(url_)->Append(SampleEntry("1", 1));
    Exec("UPDATE journal_schema SET version = " + std::to_string(journal::kSchemaVersion + 1));
    for (const auto mode : {journal::OpenMode::ReadWrite, journal::OpenMode::ReadOnly}) {
        try {
            Journal::Open(url_, mode);
            FAIL() << "opened a newer journal";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), Error::Reason::NewerVersion) << e.what();
        }
    }
    // With the number put back the journal opens and still has its entry, so the refused openings
    // did no harm to it.
    Exec("UPDATE journal_schema SET version = " + std::to_string(journal::kSchemaVersion));
    EXPECT_EQ(Journal::Open(url_)->Entries({}).size(), 1u);
}

TEST_F(PostgresJournal, AnOlderJournalIsReadAsItIsAndMigratedWhenOpenedForWriting) {
    std::vector<journal::Entry> old;
    for (int i = 0; i < 1203; ++i) { // more than one batch of the migration
        old.push_back(SampleEntry(i % 2 == 0 ? "7" : "Lípa", 1'700'000'000'000 + i * 900'000,
                                  static_cast<std::uint64_t>(i + 1)));
        old.back().id = i + 1;
    }
    // One entry without coefficients or colony number, so that the migration also meets empty and
    // missing values.
    old[1].kind = journal::Kind::Reference;
    old[1].fitCoefficients.clear();
    old[1].colonyNumber.reset();
    testing_support::WritePostgresV1(url_, old);

    {
        auto ro = Journal::Open(url_, journal::OpenMode::ReadOnly);
        EXPECT_EQ(ro->SchemaVersion(), 1);
        // Version 1 gives the entries back exactly as they were made; after the migration they
        // equal AsStored of them, which is why two lists are compared.
        EXPECT_EQ(ro->Entries({}), old);
        EXPECT_EQ(ro->CheckIntegrity(), "ok");
    }
    // Read-only left it as it was.
    EXPECT_EQ(Journal::Open(url_, journal::OpenMode::ReadOnly)->SchemaVersion(), 1);

    std::vector<journal::Entry> migrated;
    for (const auto& e : old)
        migrated.push_back(journal::AsStored(e));
    auto j = Journal::Open(url_);
    EXPECT_EQ(j->SchemaVersion(), journal::kSchemaVersion);
    EXPECT_EQ(j->Entries({}), migrated);
    EXPECT_EQ(j->CheckIntegrity(), "ok");
    // Later than the last old entry, which lies at 1'700'000'000'000 + 1202 * 900'000, so it comes
    // last in the order by time and can simply be added to the end of the expected list.
    auto e = SampleEntry("7", 1'800'000'000'000, 99);
    e.id = j->Append(e);
    migrated.push_back(journal::AsStored(e));
    EXPECT_EQ(Journal::Open(url_, journal::OpenMode::ReadOnly)->Entries({}), migrated);
    // Places 0 to 1202 hold 602 even numbers, the entries of colony 7; the one appended makes 603.
    EXPECT_EQ(j->Colonies().at(0), (journal::ColonySummary{"7", 7, 603, old[0].timeMs, e.timeMs}));
}

TEST_F(PostgresJournal, AnOlderJournalWithADamagedEntryIsLeftAsItIs) {
    testing_support::WritePostgresV1(url_, {SampleEntry("1", 1), SampleEntry("1", 2)});
    // Two bytes are left in place of the magnitudes of entry 2. Entry 1 stays whole, so the
    // migration meets the damage after a good entry and must leave the journal at version 1.
    Exec("UPDATE entries SET magnitudes = '\\x0102' WHERE id = 2");
    try {
        Journal::Open(url_);
        FAIL() << "migrated a damaged journal";
    } catch (const Error& e) {
        EXPECT_EQ(e.reason(), Error::Reason::Damaged) << e.what();
    }
    auto ro = Journal::Open(url_, journal::OpenMode::ReadOnly);
    EXPECT_EQ(ro->SchemaVersion(), 1);
    journal::Query first;
    // A limit of one ends the reading before the damaged entry, so the good one can still be read.
    first.limit = 1;
    auto expected = SampleEntry("1", 1);
    expected.id = 1;
    EXPECT_EQ(ro->Entries(first), std::vector<journal::Entry>{expected});
}

TEST_F(PostgresJournal, AReadStoppedWhileTheNextBatchComesLeavesTheJournalAsItWas) {
    auto j = Journal::Open(url_);
    std::vector<journal::Entry> entries;
    for (int i = 0; i < 2100; ++i) // three batches
        entries.push_back(SampleEntry("1", i, static_cast<std::uint64_t>(i)));
    j->AppendAll(entries);
    for (const int stopAt : {10, 999, 1500}) {
        int seen = 0;
        EXPECT_THROW(j->ForEach({},
                                [&](const journal::Entry&) {
                                    // The entry that throws is counted too, so seen equals stopAt
                                    // exactly if the callback is not called again afterwards.
                                    if (++seen == stopAt) throw std::runtime_error("enough");
                                }),
                     std::runtime_error);
        EXPECT_EQ(seen, stopAt);
        // The same connection reads and writes on as before.
        journal::Query q;
        q.withMagnitudes = false;
        // The first round counts the 2100 entries alone. It then appends one, so the later rounds,
        // 999 and 1500, expect 2101; the comparison gives that 0 or 1.
        EXPECT_EQ(j->Entries(q).size(), entries.size() + static_cast<std::size_t>(stopAt != 10));
        if (stopAt == 10) j->Append(SampleEntry("2", 5000));
    }
    const auto all = j->Entries({});
    ASSERT_EQ(all.size(), entries.size() + 1);
    // The entry appended in the first round has the time 5000, after the last of the others at
    // 2099, so place 1234 still belongs to entries[1234].
    EXPECT_EQ(all[1234].magnitudes, journal::AsStored(entries[1234]).magnitudes);
}

TEST_F(PostgresJournal, PasswordIsNeverShown) {
    const std::string password = cluster->Password();
    // A password written into the URL works, and appears in no description.
    auto j = Journal::Open(cluster->UrlWithPassword(database_));
    EXPECT_EQ(j->Describe().find(password), std::string::npos) << j->Describe();
    // A wrong password and a database that does not exist: told, without it.
    for (const std::string& url : {"postgresql://hive:wrong-" + password + "@/" + database_ +
                                       "?host=" + cluster->SocketDir(),
                                   cluster->UrlWithPassword("no_such_database")}) {
        try {
            Journal::Open(url);
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), Error::Reason::Connection);
            // The wrong password is the right one with wrong- before it, so this one search finds
            // either of them in the message.
            EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
            // The message still has to say which journal it speaks of: the URL stays in it with
            // the user's name.
            EXPECT_NE(std::string(e.what()).find("postgresql://hive@"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(PostgresJournal, ColonyNamesAreParametersNotSql) {
    auto j = Journal::Open(url_);
    // Pasted into the query's text, this name would close the list and drop the table. Sent as a
    // parameter it is an ordinary name, and the second name in the query checks a list of more
    // than one.
    const std::string evil = "1'); DROP TABLE entries; --";
    j->Append(SampleEntry(evil, 1000));
    journal::Query q;
    q.colonies = {evil, "x"};
    ASSERT_EQ(j->Entries(q).size(), 1u);
    EXPECT_EQ(j->Entries(q)[0].colony, evil);
}

TEST_F(PostgresJournal, ConcurrentWritersLoseNothingAndIdsFollowCommits) {
    // Makes the schema before the threads start, so the test is about appending and not about
    // several writers creating tables at once.
    Journal::Open(url_); // the schema, once
    constexpr int kWriters = 4, kEach = 40;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each thread opens a journal of its own, as a libpq connection must not be used by two
        // threads at a time. The number w is copied because the loop changes it.
        writers.emplace_back([this, w] {
            auto j = Journal::Open(url_);
            for (int i = 0; i < kEach; ++i)
                j->Append(SampleEntry(std::to_string(w + 1), w * 1000 + i,
                                      static_cast<std::uint64_t>(i)));
        });
    }
    // A follower reading by id while they write never misses one.
    auto follower = Journal::Open(url_, journal::OpenMode::ReadOnly);
    // The highest id read so far; each round asks just for ids above it. If id 8 could be seen
    // before id 7 was committed, seen would become 8, entry 7 would never be asked for again, and
    // the total would fall short of 160.
    std::int64_t seen = 0;
    std::size_t followed = 0;
    for (int round = 0; round < 400 && followed < kWriters * kEach; ++round) {
        journal::Query q;
        q.afterId = seen;
        q.withMagnitudes = false;
        for (const auto& e : follower->Entries(q)) {
            // Entries come in order of time, not of id, so the last one read need not have the
            // highest id.
            seen = std::max(seen, e.id);
            ++followed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto& t : writers)
        t.join();
    // The rounds may run out before the writers are done. This reading, made after the join, takes
    // in what was committed since the last round.
    journal::Query q;
    q.afterId = seen;
    followed += follower->Entries(q).size();
    EXPECT_EQ(followed, static_cast<std::size_t>(kWriters * kEach));
    const auto colonies = follower->Colonies();
    ASSERT_EQ(colonies.size(), static_cast<std::size_t>(kWriters));
    for (const auto& c : colonies)
        EXPECT_EQ(c.entryCount, kEach) << c.colony;
}

namespace {

// A reader whose server stops answering (its backend stopped, as a hung
// process or a lost network would leave it) gives the connection up after its
// wait and reads again on a new one, while the old backend still hangs.
TEST_F(PostgresJournal, AReaderGivesUpAServerThatStopsAnswering) {
    {
        // Closed again before the reader opens, so that the reader's backend is the one process
        // found for this database below.
        auto writer = Journal::Open(url_);
        writer->Append(SampleEntry("7", 1000, 1));
    }
    // Shortens the wait for an answer to two seconds for as long as this object lives.
    const rt::ScopedStandIn wait(journal::seams::PostgresReadWait,
                                 [] { return std::chrono::milliseconds(2000); });
    auto reader = Journal::Open(url_, journal::OpenMode::ReadOnly);
    ASSERT_EQ(reader->LastId(), 1);
    const std::vector<int> pids = cluster->BackendPids(database_);
    ASSERT_EQ(pids.size(), 1u);
    // A stopped process keeps its connection open and sends nothing, so no error reaches the
    // reader and its own wait has to end the call.
    ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);
    // Whatever happens, the backend goes on again in the end.
    std::promise<void> finished;
    // If the reader never gives up, the backend is woken after 60 seconds, so the test fails
    // instead of hanging. From here to the join use EXPECT and not ASSERT: leaving early would
    // destroy a thread not yet joined, which ends the program.
    std::thread watchdog([&, f = finished.get_future()] {
        if (f.wait_for(std::chrono::seconds(60)) == std::future_status::timeout)
            ::kill(pids[0], SIGCONT);
    });
    bool gaveUp = false;
    try {
        reader->LastId();
    } catch (const Error& e) {
        gaveUp = e.reason() == Error::Reason::Connection;
    }
    EXPECT_TRUE(gaveUp);
    // A call or two later it reads on a connection of its own again.
    std::int64_t last = -1;
    // A failed attempt leaves last at -1 and the loop tries again, three times at most. The old
    // backend is still stopped, so an answer has to come over a new connection.
    for (int attempt = 0; attempt < 3 && last < 0; ++attempt) {
        try {
            last = reader->LastId();
        } catch (const Error&) {
        }
    }
    EXPECT_EQ(last, 1);
    EXPECT_EQ(reader->Entries({}).size(), 1u);
    // Wakes the watchdog at once; without it the join would last until its 60 seconds are over.
    finished.set_value();
    watchdog.join();
    ::kill(pids[0], SIGCONT);
}

} // namespace
