// The journal window on many colonies: from "select these colonies" to the
// heat maps' data ready and to the heat maps drawn, and the peak memory, on
// the synthetic year of benchmarks/journal_year.h (10 colonies every 15
// minutes, 350 400 entries), for 10 colony-years and for one, in SQLite and
// in PostgreSQL (a server of the benchmark's own, fsync on).
//
// Two ways side by side, each run in a process of its own so that its peak
// resident memory (getrusage) is its own:
//   entries  - every selected entry read with its levels in one query over
//              all colonies (sorted by time across them), the heat maps built
//              from the entries held (the window's way before column sums);
//   columns  - the window itself (offscreen): each colony read alone in its
//              index's order, its heat map summed up per column as the
//              entries stream by, few entries' levels kept.
//
//     colonies_bench [--runs N] [--pg-days N] [--no-pg] [--no-sqlite] [--pg-url URL]
//
// --pg-url reads a database of a server already running (filled the first
// time) instead of starting one, so that the year is generated once.
// Prints min/median/max over the runs of each. The SQLite year is kept in
// HIVE_BENCH_DIR when that is set (generated once), else in a folder of /tmp
// removed at exit.
#include <QApplication>
#include <QElapsedTimer>

#include <qcustomplot.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal_year.h"
#include "journalwindow/journal_window.h"
#include "journalwindow/timeline.h"
#include "support/pg_cluster.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::vector<std::string> ColonyNames(int n) {
    std::vector<std::string> names;
    for (int c = 1; c <= n; ++c)
        names.push_back(std::to_string(c));
    return names;
}

// The entries way: one query over the colonies, each entry's levels held.
int ChildEntries(const std::string& location, int colonies) {
    const auto start = Clock::now();
    auto j = journal::Journal::Open(location, journal::OpenMode::ReadOnly);
    (void)j->Colonies();
    (void)j->LastId();
    struct Colony {
        std::string name;
        std::vector<journalwindow::EntryLevels> entries;
    };
    std::vector<Colony> data;
    journal::Query q;
    q.colonies = ColonyNames(colonies);
    for (const auto& c : q.colonies)
        data.push_back({c, {}});
    q.kind = journal::Kind::Recording;
    j->ForEach(q, [&](const journal::Entry& e) {
        for (auto& d : data)
            if (d.name == e.colony) d.entries.push_back(journalwindow::LevelsOf(e));
    });
    for (const auto& c : q.colonies) {
        journal::Query r;
        r.colonies = {c};
        r.kind = journal::Kind::Reference;
        j->ForEach(r, [](const journal::Entry&) {});
    }
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const auto& d : data)
        if (!d.entries.empty()) {
            first = std::min(first, d.entries.front().timeMs);
            last = std::max(last, d.entries.back().timeMs);
        }
    std::size_t cells = 0;
    for (const auto& d : data) {
        std::vector<const journalwindow::EntryLevels*> ptrs;
        for (const auto& e : d.entries)
            ptrs.push_back(&e);
        cells += journalwindow::BuildHeatGrid(ptrs, first, last + 1, 2000).values.size();
    }
    const auto ready = Clock::now();
    std::printf("%.1f nan %ld %zu\n", Ms(start, ready), PeakRssKb() / 1024, cells);
    return 0;
}

// The window itself, offscreen: colonies selected once it has listed them.
int ChildColumns(const std::string& location, int colonies, int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    journalwindow::JournalWindow w(location);
    w.resize(1200, 820);
    w.show();
    if (!w.waitForJournal(120000)) return 1;
    QApplication::processEvents();
    QStringList names;
    for (const auto& c : ColonyNames(colonies))
        names << QString::fromStdString(c);
    const auto start = Clock::now();
    w.selectColonies(names);
    if (!w.waitForJournal(300000)) return 1;
    const auto ready = Clock::now();
    QApplication::processEvents();
    w.heatPlot()->repaint();
    const auto drawn = Clock::now();
    std::size_t cells = 0;
    for (int i = 0; i < w.heatMapCount(); ++i)
        cells += w.grid(i).values.size();
    std::printf("%.1f %.1f %ld %zu\n", Ms(start, ready), Ms(start, drawn), PeakRssKb() / 1024,
                cells);
    return 0;
}

struct Figures {
    std::vector<double> ready, drawn, rssMb;
};

void PrintStat(const char* what, std::vector<double> v, const char* unit) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x != x; }), v.end());
    if (v.empty()) {
        std::printf("  %-8s        -\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %-8s min %8.1f  median %8.1f  max %8.1f %s\n", what, v.front(), v[v.size() / 2],
                v.back(), unit);
}

void Run(const char* self, const std::string& label, const std::string& location, int colonies,
         int runs) {
    for (const char* mode : {"entries", "columns"}) {
        Figures f;
        for (int r = 0; r < runs; ++r) {
            const std::string command = std::string("'") + self + "' --child " + mode + " '" +
                                        location + "' " + std::to_string(colonies);
            FILE* p = ::popen(command.c_str(), "r");
            double ready = 0, drawn = 0, rss = 0;
            std::size_t cells = 0;
            char text[256] = {};
            const bool read =
                p && std::fgets(text, sizeof text, p) &&
                std::sscanf(text, "%lf %lf %lf %zu", &ready, &drawn, &rss, &cells) == 4;
            if (p) ::pclose(p);
            if (!read) {
                std::printf("%s %s: the run failed\n", label.c_str(), mode);
                return;
            }
            f.ready.push_back(ready);
            f.drawn.push_back(drawn);
            f.rssMb.push_back(rss);
        }
        double load[3] = {};
        (void)::getloadavg(load, 3);
        std::printf("%s, %d colony-year%s, %s (%d runs, load %.1f):\n", label.c_str(), colonies,
                    colonies == 1 ? "" : "s", mode, runs, load[0]);
        PrintStat("ready", f.ready, "ms");
        PrintStat("drawn", f.drawn, "ms");
        PrintStat("peak RSS", f.rssMb, "MB");
        std::fflush(stdout);
    }
}

void Fill(const std::string& location, std::int64_t days) {
    auto j = journal::Journal::Open(location);
    if (j->LastId() > 0) return; // kept from an earlier run
    bench::GenerateYear(days, [&](const std::vector<journal::Entry>& day) { j->AppendAll(day); });
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--child") {
        const std::string mode = argv[2];
        const int colonies = std::atoi(argv[4]);
        try {
            return mode == "entries" ? ChildEntries(argv[3], colonies)
                                     : ChildColumns(argv[3], colonies, argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    int runs = 5;
    std::int64_t pgDays = 365;
    bool pg = true;
    std::string pgUrl;
    bool sqliteToo = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        if (a == "--pg-days" && i + 1 < argc) pgDays = std::atoll(argv[++i]);
        if (a == "--no-pg") pg = false;
        if (a == "--no-sqlite") sqliteToo = false;
        if (a == "--pg-url" && i + 1 < argc) pgUrl = argv[++i];
    }
    const char* env = std::getenv("HIVE_BENCH_DIR");
    const bool keep = env && *env;
    std::string folder = keep ? std::string(env) : std::string("/tmp/hive-colonies-bench-XXXXXX");
    if (!keep) folder = ::mkdtemp(folder.data());
    const std::string sqlite = folder + "/year10.sqlite";
    if (sqliteToo) {
        Fill(sqlite, 365);
        Run(argv[0], "SQLite", sqlite, 10, runs);
        Run(argv[0], "SQLite", sqlite, 1, runs);
    }
    const auto runPostgres = [&](const std::string& url) {
        Fill(url, pgDays);
        const std::string label = "PostgreSQL (" + std::to_string(pgDays) + " days)";
        Run(argv[0], label, url, 10, runs);
        Run(argv[0], label, url, 1, runs);
    };
    if (pg && !pgUrl.empty()) {
        runPostgres(pgUrl);
    } else if (pg) {
        testing_support::PgCluster cluster(true);
        if (!cluster.Ok())
            std::printf("PostgreSQL: %s\n", cluster.Why().c_str());
        else
            runPostgres(cluster.CreateDatabase("colonies"));
    }
    std::error_code ec;
    if (!keep) fs::remove_all(folder, ec);
    return 0;
}
