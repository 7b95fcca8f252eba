// The journal on this machine's disk: one entry written with full durability;
// the size of a year of 15-minute recordings of 10 colonies (350 400
// entries, benchmarks/journal_year.h), in the format of schema version 1
// (the magnitudes as doubles, written as that version wrote them) and in
// today's; reading one colony's year (35 040 entries) for a plot, from
// either; the migration of a version 1 year; and the colony list. SQLite in
// a temporary folder (HIVE_BENCH_DIR, or /tmp); PostgreSQL on a server of
// the benchmark's own with fsync on.
//
// Each year is generated once, the first time a benchmark needs it (a
// minute or several; about 2.5 GB of disk for both SQLite files); run a part
// with --benchmark_filter. HIVE_BENCH_PG_DAYS=N fills the PostgreSQL years
// with N days only (the size is then also given for a year, N days'
// scaled linearly). The reads are timed one at a time, 7 times: the
// aggregates give their min, median and max.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "journal/journal.h"
#include "journal_year.h"
#include "support/journal_v1.h"
#include "support/journal_v1_postgres.h"
#include "support/pg_cluster.h"

namespace fs = std::filesystem;
using bench::kColonies;
using bench::kPerColony;
using bench::kPeriodMs;
using bench::kYearStart;

namespace {

// A folder of the run's own, removed at exit (unless HIVE_BENCH_DIR named its place).
struct BenchFolder {
    std::string path;
    bool keep = false;
    BenchFolder() {
        const char* env = std::getenv("HIVE_BENCH_DIR");
        keep = env && *env;
        std::string tmpl = std::string(keep ? env : "/tmp") + "/hive-journal-bench-XXXXXX";
        path = ::mkdtemp(tmpl.data());
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!keep) fs::remove_all(path, ec);
    }
};

std::string BenchDir() {
    static const BenchFolder folder;
    return folder.path;
}

std::int64_t PostgresDays() {
    const char* env = std::getenv("HIVE_BENCH_PG_DAYS");
    const long days = env ? std::strtol(env, nullptr, 10) : 365;
    return std::clamp<std::int64_t>(days, 1, 365);
}

std::uint64_t SqliteBytes(const std::string& path) {
    std::uint64_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        const auto n = fs::file_size(path + suffix, ec);
        if (!ec) total += n;
    }
    return total;
}

const std::string& SqliteYear() {
    static const std::string path = [] {
        const std::string p = BenchDir() + "/year.sqlite";
        auto j = journal::Journal::Open(p);
        bench::GenerateYear(365,
                            [&](const std::vector<journal::Entry>& day) { j->AppendAll(day); });
        return p;
    }();
    return path;
}

const std::string& SqliteYearV1() {
    static const std::string path = [] {
        const std::string p = BenchDir() + "/year-v1.sqlite";
        bench::GenerateYear(365, [&](const std::vector<journal::Entry>& day) {
            testing_support::WriteSqliteV1(p, day);
        });
        return p;
    }();
    return path;
}

testing_support::PgCluster& Cluster() {
    static testing_support::PgCluster cluster(true);
    return cluster;
}

const std::string& PostgresYear() {
    static const std::string url = [] {
        const std::string u = Cluster().CreateDatabase("year");
        auto j = journal::Journal::Open(u);
        bench::GenerateYear(PostgresDays(),
                            [&](const std::vector<journal::Entry>& day) { j->AppendAll(day); });
        return u;
    }();
    return url;
}

const std::string& PostgresYearV1() {
    static const std::string url = [] {
        const std::string u = Cluster().CreateDatabase("year_v1");
        bench::GenerateYear(PostgresDays(), [&](const std::vector<journal::Entry>& day) {
            testing_support::WritePostgresV1(u, day);
        });
        return u;
    }();
    return url;
}

// The entries table with its indexes and its TOAST table, after a CHECKPOINT.
std::uint64_t PostgresBytes(const std::string& url) {
    PGconn* c = PQconnectdb(url.c_str());
    PQclear(PQexec(c, "VACUUM ANALYZE entries"));
    PGresult* r = PQexec(c, "SELECT pg_total_relation_size('entries')");
    const std::uint64_t n = std::strtoull(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    PQfinish(c);
    return n;
}

benchmark::internal::Benchmark* MinMedianMax(benchmark::internal::Benchmark* b) {
    return b->Iterations(1)
        ->Repetitions(7)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

void YearSize(benchmark::State& state, std::uint64_t bytes, std::int64_t entries) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(entries);
    state.counters["MB_per_year"] = static_cast<double>(bytes) / 1e6 *
                                    static_cast<double>(kColonies * kPerColony) /
                                    static_cast<double>(entries);
}

void AppendOne(benchmark::State& state, const std::string& location) {
    auto j = journal::Journal::Open(location);
    std::int64_t t = kYearStart;
    const auto e = testing_support::SampleEntry("1", t);
    for (auto _ : state) {
        auto copy = e;
        copy.timeMs = t += kPeriodMs;
        benchmark::DoNotOptimize(j->Append(copy));
    }
}

void ReadColonyYear(benchmark::State& state, const std::string& location) {
    auto j = journal::Journal::Open(location, journal::OpenMode::ReadOnly);
    journal::Query q;
    q.colonies = {"3"};
    q.fromMs = kYearStart;
    q.toMs = kYearStart + kPerColony * kPeriodMs;
    std::size_t n = 0;
    for (auto _ : state) {
        const auto entries = j->Entries(q);
        n = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(n);
    state.counters["schema"] = j->SchemaVersion();
}

void Colonies(benchmark::State& state, const std::string& location) {
    auto j = journal::Journal::Open(location, journal::OpenMode::ReadOnly);
    for (auto _ : state)
        benchmark::DoNotOptimize(j->Colonies());
}

void BM_SqliteAppendOne(benchmark::State& state) {
    AppendOne(state, BenchDir() + "/append.sqlite");
}
BENCHMARK(BM_SqliteAppendOne)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SqliteYearSizeV1(benchmark::State& state) {
    YearSize(state, SqliteBytes(SqliteYearV1()), kColonies * kPerColony);
}
BENCHMARK(BM_SqliteYearSizeV1)->Iterations(1);

void BM_SqliteYearSize(benchmark::State& state) {
    YearSize(state, SqliteBytes(SqliteYear()), kColonies * kPerColony);
}
BENCHMARK(BM_SqliteYearSize)->Iterations(1);

void BM_SqliteReadColonyYearV1(benchmark::State& state) {
    ReadColonyYear(state, SqliteYearV1());
}
BENCHMARK(BM_SqliteReadColonyYearV1)->Apply([](auto* b) { MinMedianMax(b); });

void BM_SqliteReadColonyYear(benchmark::State& state) {
    ReadColonyYear(state, SqliteYear());
}
BENCHMARK(BM_SqliteReadColonyYear)->Apply([](auto* b) { MinMedianMax(b); });

// A version 1 year opened for writing: rewritten, then compacted.
void BM_SqliteMigrateYearV1(benchmark::State& state) {
    const std::string copy = BenchDir() + "/migrated.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(SqliteYearV1(), copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        journal::Journal::Open(copy);
    }
    state.counters["MB_after"] = static_cast<double>(SqliteBytes(copy)) / 1e6;
    fs::remove(copy);
}
BENCHMARK(BM_SqliteMigrateYearV1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SqliteColonies(benchmark::State& state) {
    Colonies(state, SqliteYear());
}
BENCHMARK(BM_SqliteColonies)->Unit(benchmark::kMillisecond);

void BM_PostgresAppendOne(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    static const std::string url = Cluster().CreateDatabase("append");
    AppendOne(state, url);
}
BENCHMARK(BM_PostgresAppendOne)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PostgresYearSizeV1(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    YearSize(state, PostgresBytes(PostgresYearV1()), kColonies * 96 * PostgresDays());
}
BENCHMARK(BM_PostgresYearSizeV1)->Iterations(1);

void BM_PostgresYearSize(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    YearSize(state, PostgresBytes(PostgresYear()), kColonies * 96 * PostgresDays());
}
BENCHMARK(BM_PostgresYearSize)->Iterations(1);

void BM_PostgresReadColonyYearV1(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    ReadColonyYear(state, PostgresYearV1());
}
BENCHMARK(BM_PostgresReadColonyYearV1)->Apply([](auto* b) { MinMedianMax(b); });

void BM_PostgresReadColonyYear(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    ReadColonyYear(state, PostgresYear());
}
BENCHMARK(BM_PostgresReadColonyYear)->Apply([](auto* b) { MinMedianMax(b); });

void BM_PostgresColonies(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    Colonies(state, PostgresYear());
}
BENCHMARK(BM_PostgresColonies)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
