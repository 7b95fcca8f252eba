// The journal on this machine's disk: one entry written with full durability,
// the size of a year of 15-minute recordings of 10 colonies (350 400
// entries), reading one colony's year (35 040 entries) for a plot, and the
// colony list of that year. SQLite in a temporary folder (HIVE_BENCH_DIR, or
// /tmp); PostgreSQL on a server of the benchmark's own with fsync on.
//
// The year is generated once per back end, the first time a benchmark needs
// it (about 1.5 GB; a minute or so); run a part with --benchmark_filter.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "journal/journal.h"
#include "support/journal_samples.h"
#include "support/pg_cluster.h"

namespace fs = std::filesystem;

namespace {

constexpr int kColonies = 10;
constexpr std::int64_t kPeriodMs = 15 * 60 * 1000;
constexpr std::int64_t kPerColony = 365 * 96;          // 35 040
constexpr std::int64_t kYearStart = 1'735'689'600'000; // 2025-01-01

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

// A day of entries for every colony: a hive-like hump whose height and
// place drift through the year, and noise in every bit.
void GenerateDay(std::int64_t day, std::mt19937_64& rng, std::vector<journal::Entry>& out) {
    out.clear();
    std::uniform_real_distribution<double> noise(0.0, 1.0);
    for (int slot = 0; slot < 96; ++slot) {
        for (int c = 1; c <= kColonies; ++c) {
            auto e = testing_support::SampleEntry(std::to_string(c),
                                                  kYearStart + (day * 96 + slot) * kPeriodMs, 1);
            const double centre = 180.0 + 40.0 * std::sin(static_cast<double>(day) / 58.0 + c);
            const double height = 2.0 + std::sin(static_cast<double>(slot) / 15.0);
            for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
                const double d = (static_cast<double>(k) - centre) / 30.0;
                e.magnitudes[k] = 0.05 + height / (1.0 + d * d) + 0.02 * noise(rng);
            }
            e.maximaHz = {centre * e.hzPerBin, (centre + 90.0) * e.hzPerBin};
            out.push_back(std::move(e));
        }
    }
}

void GenerateYear(journal::Journal& j) {
    std::mt19937_64 rng(2025);
    std::vector<journal::Entry> day;
    for (std::int64_t d = 0; d < 365; ++d) {
        GenerateDay(d, rng, day);
        j.AppendAll(day);
    }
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
        {
            auto j = journal::Journal::Open(p);
            GenerateYear(*j);
        }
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
        GenerateYear(*j);
        return u;
    }();
    return url;
}

std::uint64_t PostgresBytes(const std::string& url) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, "SELECT pg_total_relation_size('entries')");
    const std::uint64_t n = std::strtoull(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    PQfinish(c);
    return n;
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

void BM_SqliteYearSize(benchmark::State& state) {
    const std::string& path = SqliteYear();
    for (auto _ : state)
        benchmark::DoNotOptimize(path);
    state.counters["entries"] = static_cast<double>(kColonies * kPerColony);
    state.counters["MB"] = static_cast<double>(SqliteBytes(path)) / 1e6;
}
BENCHMARK(BM_SqliteYearSize)->Iterations(1);

void BM_SqliteReadColonyYear(benchmark::State& state) {
    ReadColonyYear(state, SqliteYear());
}
BENCHMARK(BM_SqliteReadColonyYear)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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

void BM_PostgresYearSize(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    const std::string& url = PostgresYear();
    for (auto _ : state)
        benchmark::DoNotOptimize(url);
    state.counters["entries"] = static_cast<double>(kColonies * kPerColony);
    state.counters["MB"] = static_cast<double>(PostgresBytes(url)) / 1e6;
}
BENCHMARK(BM_PostgresYearSize)->Iterations(1);

void BM_PostgresReadColonyYear(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    ReadColonyYear(state, PostgresYear());
}
BENCHMARK(BM_PostgresReadColonyYear)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PostgresColonies(benchmark::State& state) {
    if (!Cluster().Ok()) return state.SkipWithError(Cluster().Why().c_str());
    Colonies(state, PostgresYear());
}
BENCHMARK(BM_PostgresColonies)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
