// The yardstick of the export's speed: one colony's entries of a journal
// copied into plain SQLite tables, every number a column of its own, so
// that `sqlite3 -csv` writes the same rows with the same number of values
// as `hive-analyzer export` (it cannot decode the journal's compressed
// magnitudes itself):
//
//     export_baseline JOURNAL FLAT.sqlite COLONY [real|text]
//     hive-analyzer export --journal JOURNAL --colony COLONY            > /dev/null
//     sqlite3 -csv -header FLAT.sqlite "SELECT * FROM wide ORDER BY id" > /dev/null
//     hive-analyzer export --journal JOURNAL --colony COLONY --layout long > /dev/null
//     sqlite3 -csv -header FLAT.sqlite "SELECT * FROM long ORDER BY rowid" > /dev/null
//
// `wide` holds the export's wide columns (the maxima as the one text field
// the export writes), `long` its long rows; times are the export's text.
// `real` (the default) keeps the numbers as REAL, which sqlite3 formats
// itself (15 significant digits); `text` keeps the export's own text of
// each, which sqlite3 only copies: the speed of writing the same bytes.
// benchmarks/export_vs_sqlite3.sh times them.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "journal/csv.h"
#include "journal/journal.h"

namespace {

void Exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "export_baseline: %s\n", err ? err : "?");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 &&
        !(argc == 5 && (std::string(argv[4]) == "real" || std::string(argv[4]) == "text"))) {
        std::fprintf(stderr, "usage: export_baseline JOURNAL FLAT.sqlite COLONY [real|text]\n");
        return 2;
    }
    const bool text = argc == 5 && std::string(argv[4]) == "text";
    // REAL columns, or TEXT ones holding the export's own text of each number.
    const std::string real = text ? " TEXT" : " REAL";
    std::string scratch;
    const auto bindReal = [&](sqlite3_stmt* s, int i, double v, bool magnitude) {
        if (!text) return sqlite3_bind_double(s, i, v);
        scratch = magnitude ? journal::CsvMagnitude(v) : journal::CsvNumber(v);
        return sqlite3_bind_text(s, i, scratch.c_str(), -1, SQLITE_TRANSIENT);
    };
    auto j = journal::Journal::Open(argv[1], journal::OpenMode::ReadOnly);
    std::remove(argv[2]);
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
    std::string wide = "CREATE TABLE wide (id INTEGER, time_utc TEXT, kind TEXT, colony TEXT, "
                       "colony_number INTEGER, source TEXT, sample_rate_hz" +
                       real + ", hz_per_bin" + real +
                       ", sample_delay INTEGER, smooth_width INTEGER, output_gain" + real +
                       ", input_sensitivity" + real + ", frames INTEGER, level_min_v" + real +
                       ", level_max_v" + real + ", maxima_hz TEXT";
    std::string insert = "INSERT INTO wide VALUES (?";
    for (int i = 1; i < 16 + 8 + journal::kBinCount; ++i)
        insert += ",?";
    insert += ")";
    for (int k = 0; k <= 7; ++k)
        wide += ", fit_c" + std::to_string(k) + real;
    for (int b = journal::kFirstBin; b <= journal::kLastBin; ++b)
        wide += ", b" + std::to_string(b) + real;
    wide += ")";
    Exec(db, "PRAGMA journal_mode = OFF");
    Exec(db, "PRAGMA synchronous = OFF");
    Exec(db, wide);
    Exec(db, "CREATE TABLE long (id INTEGER, time_utc TEXT, kind TEXT, colony TEXT, hz_per_bin" +
                 real + ", frequency_hz" + real + ", magnitude" + real + ")");
    Exec(db, "BEGIN");
    sqlite3_stmt* w = nullptr;
    sqlite3_stmt* l = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &w, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO long VALUES (?,?,?,?,?,?,?)", -1, &l, nullptr);
    journal::Query q;
    q.colonies = {argv[3]};
    std::size_t n = 0;
    j->ForEach(q, [&](const journal::Entry& e) {
        const std::string time = journal::FormatTime(e.timeMs);
        std::string maxima;
        for (const double hz : e.maximaHz)
            maxima += (maxima.empty() ? "" : " ") + journal::CsvNumber(hz);
        int c = 1;
        sqlite3_bind_int64(w, c++, e.id);
        sqlite3_bind_text(w, c++, time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(w, c++, journal::KindName(e.kind), -1, SQLITE_STATIC);
        sqlite3_bind_text(w, c++, e.colony.c_str(), -1, SQLITE_TRANSIENT);
        if (e.colonyNumber)
            sqlite3_bind_int(w, c++, *e.colonyNumber);
        else
            sqlite3_bind_null(w, c++);
        sqlite3_bind_text(w, c++, e.source.c_str(), -1, SQLITE_TRANSIENT);
        bindReal(w, c++, e.sampleRate, false);
        bindReal(w, c++, e.hzPerBin, false);
        sqlite3_bind_int(w, c++, e.sampleDelay);
        sqlite3_bind_int(w, c++, e.smoothWidth);
        bindReal(w, c++, e.outputGain, false);
        bindReal(w, c++, e.inputSensitivity, false);
        sqlite3_bind_int(w, c++, e.frames);
        bindReal(w, c++, e.levelMinVolts, false);
        bindReal(w, c++, e.levelMaxVolts, false);
        sqlite3_bind_text(w, c++, maxima.c_str(), -1, SQLITE_TRANSIENT);
        for (std::size_t k = 0; k <= 7; ++k) {
            if (k < e.fitCoefficients.size())
                bindReal(w, c++, e.fitCoefficients[k], false);
            else
                sqlite3_bind_null(w, c++);
        }
        for (const double m : e.magnitudes)
            bindReal(w, c++, m, true);
        sqlite3_step(w);
        sqlite3_reset(w);
        for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
            sqlite3_bind_int64(l, 1, e.id);
            sqlite3_bind_text(l, 2, time.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(l, 3, journal::KindName(e.kind), -1, SQLITE_STATIC);
            sqlite3_bind_text(l, 4, e.colony.c_str(), -1, SQLITE_TRANSIENT);
            bindReal(l, 5, e.hzPerBin, false);
            bindReal(l, 6, e.FrequencyOf(k), false);
            bindReal(l, 7, e.magnitudes[k], true);
            sqlite3_step(l);
            sqlite3_reset(l);
        }
        ++n;
    });
    sqlite3_finalize(w);
    sqlite3_finalize(l);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    std::printf("%zu entries of colony %s\n", n, argv[3]);
    return 0;
}
