// The SQLite journal: what goes in comes out bit for bit, the queries select
// what they say, and a file that is not ours (damaged, newer) is never touched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "journal/journal.h"
#include "journal/sqlite_locks.h"
#include "support/journal_samples.h"
#include "support/journal_v1.h"
#include "support/temp_dir.h"
#include "support/write_targets.h"

namespace fs = std::filesystem;
using journal::Error;
using journal::Journal;
using testing_support::SampleEntry;

using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// A journal of 40 entries copied as `.backup` and VACUUM INTO copy it: a
// database in rollback mode, as this program never leaves one.
void RollbackModeCopy(const std::string& p) {
    const std::string original = p + ".original";
    {
        auto j = Journal::Open(original);
        for (int i = 0; i < 40; ++i)
            j->Append(SampleEntry("1", i));
    }
    Sql(original, "VACUUM INTO '" + p + "'");
    fs::remove(original);
}

// Bytes 18 and 19 of an SQLite file: 1 in rollback mode, 2 in WAL mode.
std::string ModeBytes(const std::string& path) {
    return ReadBytes(path).substr(18, 2);
}

Error::Reason OpenFails(const std::string& location,
                        journal::OpenMode mode = journal::OpenMode::ReadWrite) {
    try {
        Journal::Open(location, mode);
    } catch (const Error& e) {
        return e.reason();
    }
    ADD_FAILURE() << "opened " << location;
    return Error::Reason::Other;
}

} // namespace

TEST(SqliteJournal, EntriesComeBackBitForBitInWalMode) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("journal.sqlite");
    auto j = Journal::Open(path);
    EXPECT_EQ(j->SchemaVersion(), journal::kSchemaVersion);
    auto a = SampleEntry("7", 1'700'000'000'000, 1);
    auto b = SampleEntry("Lípa u plotu", 1'700'000'060'000, 2);
    b.kind = journal::Kind::Reference;
    b.fitCoefficients.clear();
    b.colonyNumber.reset();
    a.id = j->Append(a);
    b.id = j->Append(b);
    EXPECT_LT(a.id, b.id);
    EXPECT_EQ(j->LastId(), b.id);

    const auto all = j->Entries({});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], journal::AsStored(a));
    EXPECT_EQ(all[1], journal::AsStored(b));
    // Bitwise as well as ==: a subnormal and a last-bit difference survive
    // in the doubles, the magnitudes are their binary32 to the bit.
    EXPECT_EQ(
        std::memcmp(all[0].maximaHz.data(), a.maximaHz.data(), a.maximaHz.size() * sizeof(double)),
        0);
    const auto stored = journal::AsStored(a);
    EXPECT_EQ(std::memcmp(all[0].magnitudes.data(), stored.magnitudes.data(),
                          a.magnitudes.size() * sizeof(double)),
              0);

    // Another connection reads it while this one is open.
    auto reader = Journal::Open(path, journal::OpenMode::ReadOnly);
    EXPECT_EQ(reader->Entries({}).size(), 2u);
    j.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST(SqliteJournal, MagnitudesAreKeptAsTheNearestBinary32) {
    const double halfway = 1.0 + std::ldexp(1.0, -24); // between 1 and its binary32 successor
    struct Case {
        double in;
        double out;
    };
    const std::vector<Case> cases = {
        {0.1, static_cast<double>(0.1f)},
        {halfway, 1.0},                                             // a tie goes to even
        {std::nextafter(halfway, 2.0), 1.0 + std::ldexp(1.0, -23)}, // past it, up
        {-2.5e-7, static_cast<double>(-2.5e-7f)},
        {1e-40, static_cast<double>(1e-40f)}, // a binary32 subnormal
        {1e-320, 0.0},                        // below every binary32
        {-0.0, -0.0},
        {static_cast<double>(FLT_MAX) * (1 + 1e-9), static_cast<double>(FLT_MAX)},
        {1e39, HUGE_VAL},
        {-HUGE_VAL, -HUGE_VAL},
    };
    TempDir dir("hive-journal-test");
    auto j = Journal::Open(dir.File("j.sqlite"));
    auto e = SampleEntry("1", 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        e.magnitudes[i] = cases[i].in;
    e.magnitudes[cases.size()] = std::nan("");
    j->Append(e);
    const auto back = j->Entries({}).at(0).magnitudes;
    ASSERT_EQ(back.size(), e.magnitudes.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(cases[i].out))
            << cases[i].in;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(journal::StoredMagnitude(cases[i].in)),
                  std::bit_cast<std::uint64_t>(cases[i].out))
            << cases[i].in;
    }
    EXPECT_TRUE(std::isnan(back[cases.size()]));
    // The rest, ordinary magnitudes, within a relative 2^-24.
    for (std::size_t k = cases.size() + 1; k < back.size(); ++k)
        ASSERT_LE(std::abs(back[k] - e.magnitudes[k]), std::ldexp(e.magnitudes[k], -24)) << k;
}

TEST(SqliteJournal, AnOlderJournalIsReadAsItIsAndMigratedWhenOpenedForWriting) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("journal.sqlite");
    std::vector<journal::Entry> old;
    for (int i = 0; i < 60; ++i) {
        old.push_back(SampleEntry(i % 3 == 0 ? "Lípa" : "7", 1'700'000'000'000 + i * 900'000,
                                  static_cast<std::uint64_t>(i + 1)));
        old.back().id = i + 1;
    }
    old[1].kind = journal::Kind::Reference;
    old[1].fitCoefficients.clear();
    testing_support::WriteSqliteV1(path, old);
    const std::string before = ReadBytes(path);

    // Read-only (the export, the journal window): every bit as written, the file unchanged.
    {
        auto ro = Journal::Open(path, journal::OpenMode::ReadOnly);
        EXPECT_EQ(ro->SchemaVersion(), 1);
        EXPECT_EQ(ro->Entries({}), old);
        EXPECT_EQ(ro->Colonies().size(), 2u);
        EXPECT_THROW(ro->Append(SampleEntry("1", 1)), Error);
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);

    // For writing: migrated, the magnitudes now as stored, nothing else changed.
    std::vector<journal::Entry> migrated;
    for (const auto& e : old)
        migrated.push_back(journal::AsStored(e));
    {
        auto j = Journal::Open(path);
        EXPECT_EQ(j->SchemaVersion(), journal::kSchemaVersion);
        EXPECT_EQ(j->Entries({}), migrated);
        EXPECT_EQ(j->CheckIntegrity(), "ok");
        auto e = SampleEntry("7", 1'800'000'000'000, 99);
        e.id = j->Append(e);
        migrated.push_back(journal::AsStored(e));
    }
    // And given back the room the doubles took.
    EXPECT_LT(fs::file_size(path), before.size() * 3 / 4);
    auto again = Journal::Open(path, journal::OpenMode::ReadOnly);
    EXPECT_EQ(again->SchemaVersion(), journal::kSchemaVersion);
    EXPECT_EQ(again->Entries({}), migrated);
    const auto colonies = again->Colonies();
    ASSERT_EQ(colonies.size(), 2u);
    EXPECT_EQ(colonies[0], (journal::ColonySummary{"7", 7, 41, old[1].timeMs, 1'800'000'000'000}));
}

TEST(SqliteJournal, AnOlderJournalWithADamagedEntryIsLeftAsItIs) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("journal.sqlite");
    testing_support::WriteSqliteV1(path, {SampleEntry("1", 1), SampleEntry("1", 2)});
    Sql(path, "UPDATE entries SET magnitudes = x'0102' WHERE id = 2; "
              "PRAGMA wal_checkpoint(TRUNCATE);");
    const std::string before = ReadBytes(path);
    try {
        Journal::Open(path);
        FAIL() << "migrated a damaged journal";
    } catch (const Error& e) {
        EXPECT_EQ(e.action(), Error::Action::Update) << e.what();
        EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Journal::Open(path, journal::OpenMode::ReadOnly)->SchemaVersion(), 1);
}

TEST(SqliteJournal, AJournalMigratedFurtherWhileWaitingForTheLockIsLeftAtItsVersion) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("journal.sqlite");
    testing_support::WriteSqliteV1(path, {SampleEntry("1", 1)});
    // Another program holds the write lock, and makes it a newer version
    // while this one waits for the lock to migrate it. It is another
    // connection of this process here, so it locks as the journal's own do.
    journal::detail::InstallSqliteLocks();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::optional<Error::Reason> reason;
    std::thread opener([&] {
        try {
            Journal::Open(path);
        } catch (const Error& e) {
            reason = e.reason();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string newer =
        "UPDATE journal_schema SET version = " + std::to_string(journal::kSchemaVersion + 1) +
        "; COMMIT";
    EXPECT_EQ(sqlite3_exec(other, newer.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    opener.join();
    EXPECT_EQ(reason, Error::Reason::NewerVersion);
    EXPECT_EQ(OpenFails(path, journal::OpenMode::ReadOnly), Error::Reason::NewerVersion);
}

TEST(SqliteJournal, QueriesSelectColoniesTimesKindsAndNewerIds) {
    TempDir dir("hive-journal-test");
    auto j = Journal::Open(dir.File("j.sqlite"));
    // Appended out of time order: reading is by time, then id.
    const std::int64_t t0 = 1'750'000'000'000;
    j->Append(SampleEntry("2", t0 + 3000, 1));
    j->Append(SampleEntry("1", t0 + 1000, 2));
    j->Append(SampleEntry("1", t0 + 2000, 3));
    auto ref = SampleEntry("1", t0 + 2500, 4);
    ref.kind = journal::Kind::Reference;
    j->Append(ref);
    const std::int64_t seen = j->LastId();
    j->Append(SampleEntry("1", t0, 5));

    const auto times = [&](const journal::Query& q) {
        std::vector<std::int64_t> t;
        for (const auto& e : j->Entries(q))
            t.push_back(e.timeMs - t0);
        return t;
    };
    journal::Query q;
    EXPECT_EQ(times(q), (std::vector<std::int64_t>{0, 1000, 2000, 2500, 3000}));
    q.colonies = {"1"};
    EXPECT_EQ(times(q), (std::vector<std::int64_t>{0, 1000, 2000, 2500}));
    q.fromMs = t0 + 1000;
    q.toMs = t0 + 2500; // exclusive
    EXPECT_EQ(times(q), (std::vector<std::int64_t>{1000, 2000}));
    q = {};
    q.kind = journal::Kind::Reference;
    EXPECT_EQ(times(q), (std::vector<std::int64_t>{2500}));
    q = {};
    q.afterId = seen;
    EXPECT_EQ(times(q), (std::vector<std::int64_t>{0}));
    q = {};
    q.colonies = {"2", "1"};
    q.limit = 2;
    q.withMagnitudes = false;
    const auto light = j->Entries(q);
    ASSERT_EQ(light.size(), 2u);
    EXPECT_TRUE(light[0].magnitudes.empty());
    EXPECT_EQ(light[0].fitCoefficients.size(), 9u);

    const auto colonies = j->Colonies();
    ASSERT_EQ(colonies.size(), 2u);
    EXPECT_EQ(colonies[0], (journal::ColonySummary{"1", 1, 4, t0, t0 + 2500}));
    EXPECT_EQ(colonies[1], (journal::ColonySummary{"2", 2, 1, t0 + 3000, t0 + 3000}));
}

TEST(SqliteJournal, ColonyNamesAreParametersNotSql) {
    TempDir dir("hive-journal-test");
    auto j = Journal::Open(dir.File("j.sqlite"));
    const std::string evil = "1'); DROP TABLE entries; --";
    j->Append(SampleEntry(evil, 1000));
    journal::Query q;
    q.colonies = {evil};
    ASSERT_EQ(j->Entries(q).size(), 1u);
    EXPECT_EQ(j->Entries(q)[0].colony, evil);
    EXPECT_EQ(j->Colonies().size(), 1u);
}

TEST(SqliteJournal, ReadOnlyOpeningNeverCreatesOrWrites) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("missing.sqlite");
    EXPECT_EQ(OpenFails(path, journal::OpenMode::ReadOnly), Error::Reason::NotFound);
    EXPECT_FALSE(fs::exists(path));
    Journal::Open(path)->Append(SampleEntry("1", 1));
    auto ro = Journal::Open(path, journal::OpenMode::ReadOnly);
    EXPECT_THROW(ro->Append(SampleEntry("1", 2)), Error);
    // A read-only medium as SQLite sees it: the URI's mode=ro.
    auto uri = Journal::Open("file:" + path + "?mode=ro");
    try {
        uri->Append(SampleEntry("1", 3));
        FAIL() << "appended to a read-only journal";
    } catch (const Error& e) {
        EXPECT_EQ(e.reason(), Error::Reason::ReadOnly) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(Journal::Open(path)->Entries({}).size(), 1u);
}

TEST(SqliteJournal, NewerVersionIsRefusedAndLeftUntouched) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("j.sqlite");
    Journal::Open(path)->Append(SampleEntry("1", 1));
    Sql(path, "UPDATE journal_schema SET version = " + std::to_string(journal::kSchemaVersion + 1) +
                  "; PRAGMA wal_checkpoint(TRUNCATE);");
    const std::string before = ReadBytes(path);
    for (const auto mode : {journal::OpenMode::ReadWrite, journal::OpenMode::ReadOnly}) {
        try {
            Journal::Open(path, mode);
            FAIL() << "opened a newer journal";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), Error::Reason::NewerVersion);
            // The version it found, for the message to name.
            EXPECT_EQ(e.fact(), Error::Fact::NewerSchema) << e.what();
            EXPECT_EQ(e.number(), journal::kSchemaVersion + 1) << e.what();
        }
    }
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(SqliteJournal, DamagedOrForeignFilesAreReportedNeverOverwritten) {
    TempDir dir("hive-journal-test");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(5000, 'x'); }},
        {"someone else's database",
         [](const std::string& p) {
             Sql(p, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');");
         }},
        {"truncated journal",
         [](const std::string& p) {
             {
                 auto j = Journal::Open(p);
                 for (int i = 0; i < 40; ++i)
                     j->Append(SampleEntry("1", i));
             }
             Sql(p, "PRAGMA wal_checkpoint(TRUNCATE);");
             fs::resize_file(p, 4096 * 3 + 100);
         }},
        {"damaged copy in rollback mode",
         [](const std::string& p) {
             RollbackModeCopy(p);
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096 * 20);
             f << std::string(4096, '\x42');
         }},
        {"the first 111 bytes of a copy",
         [](const std::string& p) {
             RollbackModeCopy(p);
             fs::resize_file(p, 111);
         }},
        {"the first 111 bytes of an empty database of 512-byte pages",
         [](const std::string& p) {
             Sql(p, "PRAGMA page_size = 512; PRAGMA user_version = 1;");
             fs::resize_file(p, 111);
         }},
        {"someone else's empty database",
         [](const std::string& p) { Sql(p, "PRAGMA user_version = 7; VACUUM;"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".sqlite");
        c.make(path);
        const std::string before = ReadBytes(path);
        try {
            auto j = Journal::Open(path);
            // A damage deeper in the file shows when it is read.
            j->Entries({});
            j->Append(SampleEntry("1", 99));
            ADD_FAILURE() << "used a damaged journal";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), Error::Reason::Damaged) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
        }
        // Compared whole; told by size and mode bytes, not byte by byte.
        const std::string after = ReadBytes(path);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, 20), before.substr(0, 20));
        EXPECT_TRUE(after == before);
    }
}

// A sound copy in rollback mode is a journal: read whole, then switched to WAL.
TEST(SqliteJournal, ASoundRollbackModeCopyIsTakenAndSwitchedToWal) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("copy.sqlite");
    RollbackModeCopy(path);
    ASSERT_EQ(ModeBytes(path), std::string("\x01\x01"));
    {
        auto j = Journal::Open(path, journal::OpenMode::ReadOnly);
        EXPECT_EQ(j->Entries({}).size(), 40u);
    }
    EXPECT_EQ(ModeBytes(path), std::string("\x01\x01"));
    auto j = Journal::Open(path);
    EXPECT_EQ(ModeBytes(path), std::string("\x02\x02"));
    j->Append(SampleEntry("1", 99));
    EXPECT_EQ(j->Entries({}).size(), 41u);
}

TEST(SqliteJournal, EntriesOfTheWrongShapeAreRefusedBeforeWriting) {
    TempDir dir("hive-journal-test");
    auto j = Journal::Open(dir.File("j.sqlite"));
    auto e = SampleEntry("1", 1);
    e.magnitudes.pop_back();
    EXPECT_THROW(j->Append(e), Error);
    e = SampleEntry("", 1);
    EXPECT_THROW(j->Append(e), Error);
    EXPECT_EQ(j->LastId(), 0);
}

TEST(SqliteJournal, FullDiskIsToldAndLeavesEarlierEntriesWhole) {
    TempDir dir("hive-journal-test");
    const std::string path = dir.File("j.sqlite");
    Journal::Open(path)->Append(SampleEntry("1", 0));
    // A child process whose files may not grow past 64 KiB: the kernel then
    // refuses writes as on a full disk. It appends until refused and exits
    // with the number it appended, or 200 + the reason when not as expected.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int appended = 0;
        try {
            auto j = Journal::Open(path);
            for (; appended < 100; ++appended)
                j->Append(SampleEntry("1", appended + 1));
            ::_exit(250);
        } catch (const Error& e) {
            const bool told = std::string(e.what()).find(path) != std::string::npos;
            ::_exit(e.reason() == Error::Reason::DiskFull && told
                        ? appended
                        : 200 + static_cast<int>(e.reason()));
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int appended = WEXITSTATUS(status);
    ASSERT_LT(appended, 100) << "exit " << appended;
    auto j = Journal::Open(path);
    EXPECT_EQ(j->CheckIntegrity(), "ok");
    const auto all = j->Entries({});
    ASSERT_EQ(all.size(), static_cast<std::size_t>(appended + 1));
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto expected = journal::AsStored(SampleEntry("1", static_cast<std::int64_t>(i)));
        expected.id = all[i].id;
        EXPECT_EQ(all[i], expected);
    }
    // And with room again, the journal takes entries as before.
    j->Append(SampleEntry("1", 1000));
}

TEST(JournalTimes, FormatAndParseAreUtcAndExact) {
    EXPECT_EQ(journal::FormatTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(journal::FormatTime(1'709'210'096'789), "2024-02-29T12:34:56.789Z");
    EXPECT_EQ(journal::FormatTime(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(journal::ParseTime("2024-02-29"), 1'709'164'800'000);
    EXPECT_EQ(journal::ParseTime("2024-02-29T12:34"), 1'709'210'040'000);
    EXPECT_EQ(journal::ParseTime("2024-02-29 12:34:56"), 1'709'210'096'000);
    EXPECT_EQ(journal::ParseTime("2024-02-29T12:34:56.789Z"), 1'709'210'096'789);
    for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01T25:00",
                            "2024-01-01x", "yesterday"})
        EXPECT_EQ(journal::ParseTime(bad), std::nullopt) << bad;
}

TEST(JournalColonies, NumberOnlyForTheSelectorsRange) {
    EXPECT_EQ(journal::ColonyNumberOf("7"), 7);
    EXPECT_EQ(journal::ColonyNumberOf("  +12"), 12);
    EXPECT_EQ(journal::ColonyNumberOf("200"), 200);
    for (const char* none : {"0", "201", "-3", "7a", "", " ", "Lípa", "99999999999"})
        EXPECT_EQ(journal::ColonyNumberOf(none), std::nullopt) << none;
}

// SQLite follows a link by itself: a journal.sqlite another user planted in
// a shared folder (as the data folder /tmp may be) is refused, naming the
// link, in either mode, and what it leads to is left alone; one's own link
// is followed.
TEST(SqliteJournal, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    testing_support::WriteTargets targets;
    std::string why;
    if (!targets.Make(testing_support::WriteTargets::ForeignLink, "journal.sqlite", &why))
        GTEST_SKIP() << why;
    const std::string link = targets.Path("journal.sqlite");
    for (const auto mode : {journal::OpenMode::ReadWrite, journal::OpenMode::ReadOnly}) {
        try {
            journal::Journal::Open(link, mode);
            ADD_FAILURE() << "opened";
        } catch (const journal::Error& e) {
            EXPECT_EQ(e.fact(), journal::Error::Fact::ForeignLink);
            EXPECT_NE(std::string(e.what()).find(link), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(testing_support::WriteTargets::Get(targets.Victim()),
              testing_support::WriteTargets::kPrecious);
    const std::string own = targets.Path("own.sqlite");
    ASSERT_EQ(::symlink(targets.Path("mine/journal.sqlite").c_str(), own.c_str()), 0);
    journal::Journal::Open(own)->Append(testing_support::SampleEntry("1", 1000, 1));
    EXPECT_EQ(journal::Journal::Open(targets.Path("mine/journal.sqlite"))->Entries({}).size(), 1u);
}
