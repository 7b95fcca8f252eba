// Journals of schema version 1, as the program wrote them while it kept the
// magnitudes as binary64: what the migration and the read-only reading of
// an old journal are tested and measured on. Written with SQL of their own,
// so they stay what that version wrote whatever the journal does now.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace testing_support {

// Writes SQLite journals in the version 1 layout and holds the SQL and the array encoding that the
// PostgreSQL writer shares. WriteSqliteV1 creates the schema only in an empty database, appends
// the entries, then computes the colony list anew from the whole entries table. The column order
// in kV1Insert binds both writers: their parameters follow it position by position, so a column
// moved there has to move in each of them.
inline const char* const kSqliteV1Schema = R"sql(
CREATE TABLE journal_schema (version INTEGER NOT NULL);
CREATE TABLE entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  colony TEXT NOT NULL,
  colony_number INTEGER,
  source TEXT NOT NULL,
  sample_rate REAL NOT NULL,
  hz_per_bin REAL NOT NULL,
  sample_delay INTEGER NOT NULL,
  smooth_width INTEGER NOT NULL,
  output_gain REAL NOT NULL,
  input_sensitivity REAL NOT NULL,
  frames INTEGER NOT NULL,
  magnitudes BLOB NOT NULL,
  fit_coefficients BLOB NOT NULL,
  maxima_hz BLOB NOT NULL,
  level_min_v REAL NOT NULL,
  level_max_v REAL NOT NULL
);
CREATE INDEX entries_by_colony_time ON entries (colony, time_ms);
CREATE TABLE colonies (
  colony TEXT PRIMARY KEY,
  colony_number INTEGER,
  entry_count INTEGER NOT NULL,
  first_ms INTEGER NOT NULL,
  last_ms INTEGER NOT NULL
);
CREATE INDEX entries_by_time ON entries (time_ms);
INSERT INTO journal_schema (version) VALUES (1);
)sql";

// GENERATED ALWAYS refuses an id given by a plain insert, which is why kV1Insert names none.
// EXTERNAL storage keeps large magnitudes out of line and uncompressed. The indexes name id
// explicitly, whereas SQLite's carry the rowid by themselves.
inline const char* const kPostgresV1Schema = R"sql(
CREATE TABLE journal_schema (version INTEGER NOT NULL);
CREATE TABLE entries (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  time_ms BIGINT NOT NULL,
  kind TEXT NOT NULL,
  colony TEXT NOT NULL,
  colony_number INTEGER,
  source TEXT NOT NULL,
  sample_rate DOUBLE PRECISION NOT NULL,
  hz_per_bin DOUBLE PRECISION NOT NULL,
  sample_delay INTEGER NOT NULL,
  smooth_width INTEGER NOT NULL,
  output_gain DOUBLE PRECISION NOT NULL,
  input_sensitivity DOUBLE PRECISION NOT NULL,
  frames INTEGER NOT NULL,
  magnitudes BYTEA NOT NULL,
  fit_coefficients BYTEA NOT NULL,
  maxima_hz BYTEA NOT NULL,
  level_min_v DOUBLE PRECISION NOT NULL,
  level_max_v DOUBLE PRECISION NOT NULL
);
ALTER TABLE entries ALTER COLUMN magnitudes SET STORAGE EXTERNAL;
CREATE INDEX entries_by_colony_time ON entries (colony, time_ms, id);
CREATE TABLE colonies (
  colony TEXT PRIMARY KEY,
  colony_number INTEGER,
  entry_count BIGINT NOT NULL,
  first_ms BIGINT NOT NULL,
  last_ms BIGINT NOT NULL
);
CREATE INDEX entries_by_time ON entries (time_ms, id);
INSERT INTO journal_schema (version) VALUES (1);
)sql";

// The colony list of the entries, as version 1 kept it beside them.
inline const char* const kV1ColonyList =
    "INSERT INTO colonies SELECT colony, (SELECT colony_number FROM entries AS l WHERE "
    "l.colony = e.colony ORDER BY time_ms DESC, id DESC LIMIT 1), count(*), min(time_ms), "
    "max(time_ms) FROM entries AS e GROUP BY colony";

// Stops after VALUES so that each writer appends the 17 placeholders in its own dialect: question
// marks for SQLite, $1 to $17 with casts for PostgreSQL.
inline const char* const kV1Insert =
    "INSERT INTO entries (time_ms, kind, colony, colony_number, source, sample_rate, "
    "hz_per_bin, sample_delay, smooth_width, output_gain, input_sensitivity, frames, "
    "magnitudes, fit_coefficients, maxima_hz, level_min_v, level_max_v) VALUES ";

// Version 1's arrays: little-endian binary64, one after the other.
inline std::string V1Doubles(const std::vector<double>& values) {
    // Eight bytes a value, with no count in front: three values give 24 bytes, an empty vector an
    // empty string.
    std::string bytes(values.size() * sizeof(double), '\0');
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Adds `entries` to the version 1 SQLite journal at `path` (made when
// missing, in WAL mode as version 1 made it), the colony list rebuilt; in
// one transaction. Throws std::runtime_error.
inline void WriteSqliteV1(const std::string& path, const std::vector<journal::Entry>& entries) {
    sqlite3* db = nullptr;
    // On failure this closes db before throwing, so a statement still in use has to be finalized
    // first. Row and done count as success because results of sqlite3_step pass through here too.
    const auto check = [&](int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            // Copied before the close, since the text belongs to the connection.
            const std::string why = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error("version 1 journal " + path + ": " + why);
        }
    };
    check(sqlite3_open(path.c_str(), &db));
    sqlite3_stmt* has = nullptr;
    // sqlite_master lists the tables and indexes, so a count of 0 means a new database. A journal
    // that already has its schema is only added to.
    check(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &has, nullptr));
    check(sqlite3_step(has));
    const bool empty = sqlite3_column_int(has, 0) == 0;
    // Finalized here because an unfinished read would keep a transaction open and stand in the way
    // of the change to WAL.
    sqlite3_finalize(has);
    // Has to come before BEGIN: SQLite cannot switch to WAL inside a transaction.
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr));
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    // Created inside the transaction, so a later failure takes the tables away again and the next
    // call finds the database empty.
    if (empty) check(sqlite3_exec(db, kSqliteV1Schema, nullptr, nullptr, nullptr));
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(
        db, (std::string(kV1Insert) + "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)").c_str(), -1, &s,
        nullptr));
    for (const auto& e : entries) {
        const std::string mags = V1Doubles(e.magnitudes), fit = V1Doubles(e.fitCoefficients),
                          maxima = V1Doubles(e.maximaHz);
        sqlite3_bind_int64(s, 1, e.timeMs);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying, which holds because the
        // entry outlives the step below.
        sqlite3_bind_text(s, 2, journal::KindName(e.kind), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, e.colony.c_str(), -1, SQLITE_STATIC);
        // Both branches bind, because sqlite3_reset leaves bindings in place: without the null, an
        // entry with no number would be stored with the previous entry's.
        if (e.colonyNumber)
            sqlite3_bind_int(s, 4, *e.colonyNumber);
        else
            sqlite3_bind_null(s, 4);
        sqlite3_bind_text(s, 5, e.source.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(s, 6, e.sampleRate);
        sqlite3_bind_double(s, 7, e.hzPerBin);
        sqlite3_bind_int(s, 8, e.sampleDelay);
        sqlite3_bind_int(s, 9, e.smoothWidth);
        sqlite3_bind_double(s, 10, e.outputGain);
        sqlite3_bind_double(s, 11, e.inputSensitivity);
        sqlite3_bind_int(s, 12, e.frames);
        // SQLITE_TRANSIENT copies the bytes, as these strings end with the iteration while the
        // bindings last. An empty array is bound as a blob of length zero, not as NULL, which the
        // column would refuse.
        sqlite3_bind_blob(s, 13, mags.data(), static_cast<int>(mags.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 14, fit.data(), static_cast<int>(fit.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 15, maxima.data(), static_cast<int>(maxima.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 16, e.levelMinVolts);
        sqlite3_bind_double(s, 17, e.levelMaxVolts);
        const int rc = sqlite3_step(s);
        // Without the reset, the next entry's values could not be bound.
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(s);
            check(rc);
        }
    }
    sqlite3_finalize(s);
    // Cleared and rebuilt rather than added to, as the entries may include those of earlier calls.
    // With times 10 and 20 already stored and 30 added, the colony gets count 3, first 10 and last
    // 30; its number comes from the latest entry, the higher id deciding between equal times.
    check(sqlite3_exec(db, "DELETE FROM colonies", nullptr, nullptr, nullptr));
    check(sqlite3_exec(db, kV1ColonyList, nullptr, nullptr, nullptr));
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

} // namespace testing_support
