// Journals of schema version 2, as the program wrote them before it kept
// colony events: version 1's tables, the magnitudes compressed binary32
// (journal/magnitudes.h). Written with SQL of their own, so they stay what
// that version wrote whatever the journal does now.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/magnitudes.h"
#include "support/journal_v1.h"

namespace testing_support {

// A new version 2 SQLite journal at `path` holding `entries` (ids 1, 2, ...),
// in WAL mode and checkpointed, as version 2 left one. Throws std::runtime_error.
inline void WriteSqliteV2(const std::string& path, const std::vector<journal::Entry>& entries) {
    WriteSqliteV1(path, entries);
    sqlite3* db = nullptr;
    const auto check = [&](int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            const std::string why = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error("version 2 journal " + path + ": " + why);
        }
    };
    check(sqlite3_open(path.c_str(), &db));
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt* s = nullptr;
    check(
        sqlite3_prepare_v2(db, "UPDATE entries SET magnitudes = ? WHERE id = ?", -1, &s, nullptr));
    journal::detail::MagnitudeCodec codec;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string mags = codec.Encode(entries[i].magnitudes);
        sqlite3_bind_blob(s, 1, mags.data(), static_cast<int>(mags.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(i + 1));
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(s);
            check(rc);
        }
    }
    sqlite3_finalize(s);
    check(sqlite3_exec(db, "UPDATE journal_schema SET version = 2; COMMIT", nullptr, nullptr,
                       nullptr));
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

} // namespace testing_support
