// The journal in an SQLite file, in WAL mode: readers never wait for the
// writer, and a writer's transaction is whole or absent after a crash.
#include <sqlite3.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "journal/backend.h"
#include "journal/magnitudes.h"
#include "journal/sqlite_locks.h"
#include "runtime/runtime.h"

namespace journal::detail {

namespace {

// A writer waits this long for another writer before giving up.
constexpr int kBusyTimeoutMs = 15000;

// The tables of a journal up to version 2, to which Create adds kEventsSchema. AUTOINCREMENT keeps
// an entry's id from being given out again, so a reader can go on from the last id it saw.
// colonies is a summary of entries that Insert keeps in step, so listing the colonies needs no
// pass over the entries.
const char* const kCreateSchema = R"sql(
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
)sql";

// Version 3's tables: the colony events, the entries each rests on (a table,
// so that "the events of this entry" is a lookup too), the detection's bands.
const char* const kEventsSchema = R"sql(
CREATE TABLE events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  colony TEXT NOT NULL,
  kind TEXT NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  is_open INTEGER NOT NULL,
  feature TEXT NOT NULL,
  level_db REAL NOT NULL,
  baseline_db REAL NOT NULL,
  explanation TEXT NOT NULL
);
CREATE INDEX events_by_colony_start ON events (colony, start_ms);
CREATE INDEX events_by_start ON events (start_ms);
CREATE INDEX events_open ON events (colony, kind) WHERE is_open <> 0;
CREATE TABLE event_entries (
  event_id INTEGER NOT NULL,
  entry_id INTEGER NOT NULL,
  PRIMARY KEY (event_id, entry_id)
) WITHOUT ROWID;
CREATE INDEX event_entries_by_entry ON event_entries (entry_id);
CREATE TABLE event_bands (
  name TEXT PRIMARY KEY,
  low_hz REAL NOT NULL,
  high_hz REAL NOT NULL
);
)sql";

// Migrations: kMigrations[v - 1] takes a journal from version v to v + 1.
// A new version appends its step here and raises kSchemaVersion.
const char* const kMigrations[] = {
    // 1 -> 2: the magnitudes from binary64 to compressed binary32 (journal/magnitudes.h).
    "UPDATE entries SET magnitudes = hive_magnitudes_v2(magnitudes)",
    // 2 -> 3: the events' tables, empty.
    kEventsSchema,
};
// With the two steps above, kSchemaVersion must be 3. Raising the version without a step, or
// adding a step without raising it, stops the build at the assertion.
constexpr std::int32_t kMigrationCount = sizeof kMigrations / sizeof kMigrations[0];
static_assert(kMigrationCount == kSchemaVersion - 1);

// hive_magnitudes_v2(blob): a version 1 entry's magnitudes (503 binary64) as
// version 2 stores them. An SQL function, so the migration stays one statement.
void MagnitudesV2(sqlite3_context* context, int, sqlite3_value** args) {
    auto* codec = static_cast<MagnitudeCodec*>(sqlite3_user_data(context));
    std::vector<double> values;
    // The blob has to unpack and give exactly kBinCount values. Otherwise the function reports an
    // error, which fails the UPDATE calling it, and Migrate rolls the whole migration back.
    if (sqlite3_value_type(args[0]) != SQLITE_BLOB ||
        !UnpackDoubles(sqlite3_value_blob(args[0]),
                       static_cast<std::size_t>(sqlite3_value_bytes(args[0])), values) ||
        values.size() != static_cast<std::size_t>(kBinCount)) {
        sqlite3_result_error(context, "an entry's magnitudes are damaged", -1);
        return;
    }
    try {
        // bytes is gone when this block ends, so SQLITE_TRANSIENT makes SQLite take its own copy.
        // A failed allocation is handed to SQLite as an error code, since an exception must not
        // pass through its C frames.
        const std::string bytes = codec->Encode(values);
        sqlite3_result_blob(context, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// Colonies whose list entry does not match their entries (0 in a sound journal).
const char* const kColonyMismatch =
    "SELECT count(*) FROM (SELECT colony, count(*) AS n, min(time_ms) AS f, max(time_ms) AS l "
    "FROM entries GROUP BY colony) AS g FULL JOIN colonies AS c USING (colony) "
    "WHERE c.entry_count IS NOT g.n OR c.first_ms IS NOT g.f OR c.last_ms IS NOT g.l";

// ReadEvent reads these columns by position, 0 to 10, so the two change together. The subquery
// names events.id, which ties this list to a query on the table events without an alias. An event
// without entries gives NULL in the last column.
const char* const kEventColumns =
    "id, colony, kind, start_ms, end_ms, is_open, feature, level_db, baseline_db, explanation, "
    "(SELECT group_concat(entry_id) FROM event_entries WHERE event_id = events.id)";

// The WHERE clause of an event query, its values bound by BindEventFilter in order.
std::string EventFilter(const EventQuery& q) {
    // The condition that is true for every row lets each later one be added with AND, whichever of
    // them are present. An empty query therefore selects every event, also when ReplaceEvents
    // deletes by it.
    std::string sql = " WHERE 1 = 1";
    if (!q.colonies.empty()) {
        sql += " AND colony IN (";
        for (std::size_t i = 0; i < q.colonies.size(); ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ")";
    }
    // An event is taken when it touches the window, not just when it starts in it. One from 1000
    // to 2000 is found with fromMs 2000, as its end counts, but not with toMs 1000, as its start
    // must lie before that.
    if (q.fromMs) sql += " AND end_ms >= ?";
    if (q.toMs) sql += " AND start_ms < ?";
    if (q.kind) sql += " AND kind = ?";
    return sql;
}

// The tests here repeat those of EventFilter in the same order; a condition added to one alone
// would shift the values of all later placeholders. The colony names are bound without a copy, so
// the query must live until the statement has been stepped.
void BindEventFilter(sqlite3_stmt* s, const EventQuery& q) {
    int n = 1;
    for (const auto& c : q.colonies)
        sqlite3_bind_text(s, n++, c.data(), static_cast<int>(c.size()), SQLITE_STATIC);
    if (q.fromMs) sqlite3_bind_int64(s, n++, *q.fromMs);
    if (q.toMs) sqlite3_bind_int64(s, n++, *q.toMs);
    if (q.kind) sqlite3_bind_text(s, n++, EventKindName(*q.kind), -1, SQLITE_STATIC);
}

// "12,5,7" as group_concat gives an event's entries, ascending.
std::vector<std::int64_t> ParseIdList(const std::string& text) {
    // Digits build up v, and any other character ends a number. For "12,5,7" the commas push 12
    // and 5, and 7 is pushed after the loop, as nothing follows it. The flag any keeps an empty
    // text from giving an id 0.
    std::vector<std::int64_t> ids;
    std::int64_t v = 0;
    bool any = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            any = true;
        } else if (any) {
            ids.push_back(v);
            v = 0;
            any = false;
        }
    }
    if (any) ids.push_back(v);
    return SortedEntryIds(std::move(ids));
}

// An entry's head first (Query::headsOnly reads it alone), then the rest.
const char* const kHeadColumns = "id, time_ms, kind, colony, sample_rate, hz_per_bin";
// The first six columns repeat kHeadColumns, so ReadHeadColumns serves both lists. ReadRow takes 6
// to 16 by position, and ForEach may append the magnitudes as column 17.
const char* const kColumns =
    "id, time_ms, kind, colony, sample_rate, hz_per_bin, colony_number, source, sample_delay, "
    "smooth_width, output_gain, input_sensitivity, frames, fit_coefficients, maxima_hz, "
    "level_min_v, level_max_v";
// Also the position of the magnitudes when they are appended to a heads-only query, so it must
// follow any change to kHeadColumns.
constexpr int kHeadColumnCount = 6;

// The low byte of an extended result code is its primary code. SQLITE_IOERR_WRITE is 778, and 778
// & 0xFF is 10, SQLITE_IOERR, which ends as Other here; Fail then looks at the system's errno for
// a closer reason.
Error::Reason ReasonOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return Error::Reason::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Error::Reason::ReadOnly;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Error::Reason::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error::Reason::Busy;
    default:
        return Error::Reason::Other;
    }
}

// Owns one prepared statement. A failed preparation does not throw but leaves it false, and the
// caller reads the error from the connection before using that for anything else. Copying is off
// because two owners would finalize the same statement twice. It must be gone before its
// connection is closed.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        // A statement prepared with the v2 call returns the specific error code from sqlite3_step
        // itself, which the callers rely on when they pass that code to Fail.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A path as the path of an SQLite URI ("file:" + it): every byte but the
// unreserved ones and '/' percent-encoded.
std::string UriPath(const std::string& path) {
    // A '?' left as it is would begin the URI's parameters, and a '%' would be taken for an
    // escape. "a b?c" becomes "a%20b%3Fc": the space is 0x20, so its upper four bits pick '2' and
    // its lower four '0'.
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Without the cast a byte above 127 could be negative where char is signed, and the
        // shifted value would index before the start of kHex.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// What a read of a journal opened as a snapshot compares to notice that the
// files have changed since (a writer came, or a checkpoint).
struct FileState {
    bool exists = false;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

// A file that cannot be examined gives the default state, so a missing -wal equals a missing -wal
// and one that appears counts as a change. The inode tells a file that was replaced by another of
// the same size. A time of 5 s and 7 ns becomes 5000000007.
FileState StateOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// One connection to one journal file. The read calls begin with Refresh, which matters just for a
// snapshot, and each write is one transaction begun with BEGIN IMMEDIATE. The cached statements,
// the codec and the connection are shared by the methods without a lock, so two threads need a
// journal each.
class SqliteJournal final : public Journal {
  public:
    SqliteJournal(const std::string& location, OpenMode mode) : mode_(mode), location_(location) {
        InstallSqliteLocks();
        uri_ = location.rfind("file:", 0) == 0;
        path_ = location;
        // For "file:a.db?x=1" the '?' is at 9, so the path is the 4 characters from 5 on, "a.db".
        // The system calls and the error messages use path_, while SQLite is given the location
        // with its parameters.
        if (uri_) {
            const auto q = location.find('?');
            path_ = location.substr(5, q == std::string::npos ? std::string::npos : q - 5);
        }
        struct stat st {};
        const bool exists = ::stat(path_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode))
            throw Error(Error::Reason::Other, Error::Action::Open, Error::Fact::Directory, path_);
        // A device, a FIFO or a socket would be written to as a database,
        // and SQLite would make its rollback journal beside it.
        if (exists && !S_ISREG(st.st_mode))
            throw Error(Error::Reason::Other, Error::Action::Open, Error::Fact::NotAFile, path_);
        // SQLite follows links by itself, past the kernel's protected_symlinks rule.
        if (const std::string link = rt::ForeignLink(path_); !link.empty())
            throw Error(Error::Reason::Other, Error::Action::Open, Error::Fact::ForeignLink, path_,
                        link);
        if (!exists && mode == OpenMode::ReadOnly)
            throw Error(Error::Reason::NotFound, Error::Action::Open, Error::Fact::NoJournal,
                        path_);
        // A file that is there must be an SQLite database before SQLite is let at it.
        const bool holdsData = exists && st.st_size > 0;
        // An existing file of zero bytes has no header to check and is treated like a new one.
        // CheckHeader also sets walHeader_, which Prepare needs.
        if (holdsData) CheckHeader(st);

        int flags = mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY
                                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        if (uri_) flags |= SQLITE_OPEN_URI;
        Connect(location, flags, exists);
        // The destructor does not run when a constructor throws, so the connection and the folder
        // of a copy, if one was made, are released here.
        try {
            // This comes before Prepare, whose first query would fail where the journal can be
            // read just as a snapshot.
            if (mode == OpenMode::ReadOnly) ReadableWhereverItLies();
            Prepare(holdsData);
        } catch (...) {
            Disconnect();
            throw;
        }
    }

    ~SqliteJournal() override { Disconnect(); }

    // Returns the id the new entry was given.
    std::int64_t Append(const Entry& e) override { return Write(&e, 1); }

    std::int64_t AppendAll(const std::vector<Entry>& entries) override {
        // No entries means no transaction and the result 0. Otherwise the result is the id of the
        // last entry written.
        return entries.empty() ? 0 : Write(entries.data(), entries.size());
    }

    // Writes the whole batch and its changes to the colony list in one transaction. Both
    // statements are prepared at the first write and kept until Disconnect, since appending is the
    // repeated operation.
    std::int64_t Write(const Entry* entries, std::size_t count) {
        // The whole batch is checked before the transaction begins, so an entry refused here
        // leaves nothing to undo.
        for (std::size_t i = 0; i < count; ++i)
            CheckEntry(entries[i], path_);
        if (mode_ == OpenMode::ReadOnly)
            throw Error(Error::Reason::ReadOnly, Error::Action::Write, Error::Fact::OpenedReadOnly,
                        path_);
        // The expressions on the right see the row as it was before the update. With 2 entries
        // from 100 to 300, a new one at 200 gives 3 entries, still from 100 to 300, and leaves the
        // colony's number alone. One at 300 or later also replaces the number, even with NULL, so
        // the latest entry decides it.
        if (!count_) {
            // The colony list kept up to date with the entries, in the same transaction.
            count_ = std::make_unique<Statement>(
                db_, "INSERT INTO colonies (colony, colony_number, entry_count, first_ms, last_ms) "
                     "VALUES (?1, ?2, 1, ?3, ?3) ON CONFLICT (colony) DO UPDATE SET "
                     "entry_count = entry_count + 1, first_ms = min(first_ms, excluded.first_ms), "
                     "last_ms = max(last_ms, excluded.last_ms), colony_number = CASE WHEN "
                     "excluded.last_ms >= last_ms THEN excluded.colony_number ELSE colony_number "
                     "END");
            // The empty holder is dropped so that the next write prepares the statement again
            // instead of stepping a null one. Finalizing a null statement does nothing, so the
            // connection still has the error that Fail reads.
            if (!*count_) {
                count_.reset();
                Fail(Error::Action::Write, sqlite3_errcode(db_));
            }
        }
        // The order of these 17 columns is the order in which Insert numbers its values.
        if (!insert_) {
            insert_ = std::make_unique<Statement>(
                db_, "INSERT INTO entries (time_ms, kind, colony, colony_number, source, "
                     "sample_rate, hz_per_bin, sample_delay, smooth_width, output_gain, "
                     "input_sensitivity, frames, magnitudes, fit_coefficients, maxima_hz, "
                     "level_min_v, level_max_v) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            if (!*insert_) {
                insert_.reset();
                Fail(Error::Action::Write, sqlite3_errcode(db_));
            }
        }
        // IMMEDIATE takes the write lock at once. Waiting for another writer then happens here,
        // within the busy timeout, and not halfway through the batch.
        Exec("BEGIN IMMEDIATE", Error::Action::Write);
        std::int64_t id = 0;
        for (std::size_t i = 0; i < count; ++i)
            id = Insert(entries[i]);
        // A COMMIT that fails can leave the transaction open, so that case is rolled back as well
        // before the error is thrown.
        const int commit = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (commit != SQLITE_OK) FailAndRollback(Error::Action::Write, commit);
        return id;
    }

    // Needs an open write transaction and both cached statements. The packed arrays are locals
    // that outlive the step, which is why they can be bound without a copy.
    std::int64_t Insert(const Entry& e) {
        sqlite3_stmt* s = insert_->get();
        const std::string mags = codec_.Encode(e.magnitudes);
        const std::string fit = PackDoubles(e.fitCoefficients);
        const std::string maxima = PackDoubles(e.maximaHz);
        sqlite3_bind_int64(s, 1, e.timeMs);
        sqlite3_bind_text(s, 2, KindName(e.kind), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, e.colony.data(), static_cast<int>(e.colony.size()), SQLITE_STATIC);
        if (e.colonyNumber)
            sqlite3_bind_int(s, 4, *e.colonyNumber);
        else
            sqlite3_bind_null(s, 4);
        sqlite3_bind_text(s, 5, e.source.data(), static_cast<int>(e.source.size()), SQLITE_STATIC);
        sqlite3_bind_double(s, 6, e.sampleRate);
        sqlite3_bind_double(s, 7, e.hzPerBin);
        sqlite3_bind_int(s, 8, e.sampleDelay);
        sqlite3_bind_int(s, 9, e.smoothWidth);
        sqlite3_bind_double(s, 10, e.outputGain);
        sqlite3_bind_double(s, 11, e.inputSensitivity);
        sqlite3_bind_int(s, 12, e.frames);
        sqlite3_bind_blob(s, 13, mags.data(), static_cast<int>(mags.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 14, fit.data(), static_cast<int>(fit.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 15, maxima.data(), static_cast<int>(maxima.size()), SQLITE_STATIC);
        sqlite3_bind_double(s, 16, e.levelMinVolts);
        sqlite3_bind_double(s, 17, e.levelMaxVolts);
        // The result is kept while the statement is made ready for the next entry, also after a
        // failure. Clearing the bindings drops the pointers to the arrays that end with this call.
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE) FailAndRollback(Error::Action::Write, rc);
        // Read before the colony list is touched: a colony's first entry adds a row to colonies,
        // and that row's id would then be the last one inserted.
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        sqlite3_stmt* c = count_->get();
        sqlite3_bind_text(c, 1, e.colony.data(), static_cast<int>(e.colony.size()), SQLITE_STATIC);
        if (e.colonyNumber)
            sqlite3_bind_int(c, 2, *e.colonyNumber);
        else
            sqlite3_bind_null(c, 2);
        sqlite3_bind_int64(c, 3, e.timeMs);
        const int crc = sqlite3_step(c);
        sqlite3_reset(c);
        sqlite3_clear_bindings(c);
        if (crc != SQLITE_DONE) FailAndRollback(Error::Action::Write, crc);
        return id;
    }

    // Reads the maintained list rather than counting entries. The query sets no order;
    // SortColoniesForList does that afterwards.
    std::vector<ColonySummary> Colonies() override {
        Refresh();
        Statement s(db_, "SELECT colony, entry_count, first_ms, last_ms, colony_number "
                         "FROM colonies");
        if (!s) Fail(Error::Action::Read, sqlite3_errcode(db_));
        std::vector<ColonySummary> list;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            ColonySummary c;
            c.colony = Text(s.get(), 0);
            c.entryCount = sqlite3_column_int64(s.get(), 1);
            c.firstMs = sqlite3_column_int64(s.get(), 2);
            c.lastMs = sqlite3_column_int64(s.get(), 3);
            // The number is optional, and reading a NULL column as an integer would turn a missing
            // one into 0.
            if (sqlite3_column_type(s.get(), 4) != SQLITE_NULL)
                c.colonyNumber = sqlite3_column_int(s.get(), 4);
            list.push_back(std::move(c));
        }
        if (rc != SQLITE_DONE) Fail(Error::Action::Read, rc);
        SortColoniesForList(list);
        return list;
    }

    // Gives the matching entries to visit in order of time. The same Entry is filled again for
    // each row, so a visitor copies what it wants to keep. It must not write to this journal or
    // start another ForEach on it, since a transaction is open during the visits and SQLite does
    // not nest them.
    void ForEach(const Query& q, const std::function<void(const Entry&)>& visit) override {
        Refresh();
        // Several colonies are read along the time index: by the colony index
        // SQLite would sort all their rows, magnitudes and all, before the first.
        std::string sql = std::string("SELECT ") + (q.headsOnly ? kHeadColumns : kColumns) +
                          (q.withMagnitudes ? ", magnitudes" : "") + " FROM entries" +
                          (q.colonies.size() > 1 ? " INDEXED BY entries_by_time" : "") +
                          " WHERE id > ?";
        // Just placeholders go into the text and the names are bound below, so a quote in a
        // colony's name cannot change the statement. Every condition added here needs its value
        // bound at the same place in the sequence that n counts.
        if (!q.colonies.empty()) {
            sql += " AND colony IN (";
            for (std::size_t i = 0; i < q.colonies.size(); ++i)
                sql += i == 0 ? "?" : ",?";
            sql += ")";
        }
        // The window includes its start and excludes its end: from 1000 to 2000 takes an entry at
        // 1000 but not one at 2000. Adjoining windows therefore never give an entry twice.
        if (q.fromMs) sql += " AND time_ms >= ?";
        if (q.toMs) sql += " AND time_ms < ?";
        if (q.kind) sql += " AND kind = ?";
        // The id settles the order of entries with the same time, so a limited query cuts at a
        // definite place.
        sql += " ORDER BY time_ms, id";
        if (q.limit > 0) sql += " LIMIT ?";
        Statement s(db_, sql);
        if (!s) Fail(Error::Action::Read, sqlite3_errcode(db_));
        int n = 1;
        sqlite3_bind_int64(s.get(), n++, q.afterId);
        for (const auto& c : q.colonies)
            sqlite3_bind_text(s.get(), n++, c.data(), static_cast<int>(c.size()), SQLITE_STATIC);
        if (q.fromMs) sqlite3_bind_int64(s.get(), n++, *q.fromMs);
        if (q.toMs) sqlite3_bind_int64(s.get(), n++, *q.toMs);
        if (q.kind) sqlite3_bind_text(s.get(), n++, KindName(*q.kind), -1, SQLITE_STATIC);
        if (q.limit > 0) sqlite3_bind_int64(s.get(), n++, q.limit);

        // One read transaction, so the whole answer is one consistent state.
        Exec("BEGIN", Error::Action::Read);
        try {
            int rc;
            // Declared outside the loop so that its vectors keep their memory from row to row. In
            // return ReadHead and ReadRow must leave nothing of the row before.
            Entry e;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                if (q.headsOnly)
                    ReadHead(s.get(), q.withMagnitudes, e);
                else
                    ReadRow(s.get(), q.withMagnitudes, e);
                visit(e);
            }
            if (rc != SQLITE_DONE) Fail(Error::Action::Read, rc);
        } catch (...) {
            // The statement is reset first, so that no read is in progress when the transaction
            // ends. This path also serves an exception thrown by visit, which goes on to the
            // caller.
            sqlite3_reset(s.get());
            Rollback();
            throw;
        }
        // Nothing was written, so a rollback ends the read transaction as well as a commit would.
        sqlite3_reset(s.get());
        Rollback();
    }

    // An empty journal gives 0, which as Query::afterId leaves out no entry, since the ids SQLite
    // assigns here begin at 1.
    std::int64_t LastId() override {
        Refresh();
        Statement s(db_, "SELECT coalesce(max(id), 0) FROM entries");
        if (!s) Fail(Error::Action::Read, sqlite3_errcode(db_));
        const int rc = sqlite3_step(s.get());
        if (rc != SQLITE_ROW) Fail(Error::Action::Read, rc);
        return sqlite3_column_int64(s.get(), 0);
    }

    // What the checks find is returned as text, and "ok" means that both passed. SQLite's own
    // check comes first, because comparing the colony list makes sense just when the tables can be
    // read correctly.
    std::string CheckIntegrity() override {
        Refresh();
        Statement s(db_, "PRAGMA integrity_check");
        if (!s) return sqlite3_errmsg(db_);
        std::string result;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            if (!result.empty()) result += "\n";
            result += Text(s.get(), 0);
        }
        if (rc != SQLITE_DONE) return sqlite3_errstr(rc);
        if (result != "ok") return result;
        // The full join also catches a colony that is in one of the two places alone. Its missing
        // side is NULL, which IS NOT compares like a value where <> would give NULL and drop the
        // row.
        Statement c(db_, kColonyMismatch);
        if (!c || sqlite3_step(c.get()) != SQLITE_ROW) return sqlite3_errmsg(db_);
        const auto bad = sqlite3_column_int64(c.get(), 0);
        return bad == 0 ? "ok" : std::to_string(bad) + " colonies are listed wrongly";
    }

    // The version found at opening, or after a migration or a renewed snapshot; the file is not
    // asked again here.
    std::int32_t SchemaVersion() override { return version_; }

    std::string Describe() const override { return path_; }

    // Gives a second, read-only connection to the same location, or null for a snapshot, in which
    // case the caller has to read through this journal.
    std::unique_ptr<Journal> OpenReader() override {
        // A snapshot (an immutable file, a copy) is this connection's alone:
        // another would take one of its own, maybe copy the journal again.
        if (snapshot_) return nullptr;
        // The reader goes through all the checks of the constructor again. A negative cache_size
        // counts KiB, so the setting below is 256 KiB. Its result is not looked at, since the
        // reader works with the default cache too.
        auto reader = std::make_unique<SqliteJournal>(location_, OpenMode::ReadOnly);
        // It reads a stretch of time once: a small page cache (this
        // connection's own) keeps the index's inner pages, no more.
        sqlite3_exec(reader->db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
        return reader;
    }

    // The event and its links to entries are stored together or not at all. The id in the argument
    // is not used; the new one is returned.
    std::int64_t AddEvent(const Event& event) override {
        CheckEvent(event, path_);
        BeginEventWrite();
        std::int64_t id = 0;
        try {
            id = InsertEvent(event);
        } catch (...) {
            // FailAndRollback may have ended the transaction already. Rollback then does nothing,
            // so this also covers exceptions that come from elsewhere.
            Rollback();
            throw;
        }
        Commit();
        return id;
    }

    // Replaces every field and the whole list of entries of the event with this id. Whatever the
    // caller leaves at its default is stored as such.
    void UpdateEvent(const Event& e) override {
        CheckEvent(e, path_);
        BeginEventWrite();
        try {
            Statement s(db_, "UPDATE events SET colony = ?1, kind = ?2, start_ms = ?3, "
                             "end_ms = ?4, is_open = ?5, feature = ?6, level_db = ?7, "
                             "baseline_db = ?8, explanation = ?9 WHERE id = ?10");
            if (!s) FailAndRollback(Error::Action::Write, sqlite3_errcode(db_));
            BindEvent(s.get(), e);
            sqlite3_bind_int64(s.get(), 10, e.id);
            const int rc = sqlite3_step(s.get());
            if (rc != SQLITE_DONE) FailAndRollback(Error::Action::Write, rc);
            // SQLite counts the rows the WHERE clause matched, even when their values stay the
            // same, so 0 means that the id does not exist. The count must be read before the
            // DELETE below replaces it.
            if (sqlite3_changes(db_) == 0)
                throw Error(Error::Reason::Other, Error::Action::Write, Error::Fact::NoSuchEvent,
                            path_, "", e.id);
            // The old links go first and the new list is written in full. Going from entries 1 and
            // 2 to 2 and 3 needs no comparison, and entry 2 does not collide with its earlier
            // link.
            Statement d(db_, "DELETE FROM event_entries WHERE event_id = ?");
            if (!d) FailAndRollback(Error::Action::Write, sqlite3_errcode(db_));
            sqlite3_bind_int64(d.get(), 1, e.id);
            const int drc = sqlite3_step(d.get());
            if (drc != SQLITE_DONE) FailAndRollback(Error::Action::Write, drc);
            InsertEventEntries(e.id, e.entries);
        } catch (...) {
            Rollback();
            throw;
        }
        Commit();
    }

    // If several events of the kind are open, the one that started last is returned, and the
    // higher id settles a tie. The condition is_open <> 0 is written as in the partial index
    // events_open, so that SQLite can use it.
    std::optional<Event> OpenEvent(const std::string& colony, EventKind kind) override {
        Refresh();
        // A read-only journal is not migrated, so one of version 1 or 2 has no event tables and is
        // answered as having no events. The test follows Refresh because that may read the version
        // anew.
        if (version_ < 3) return std::nullopt;
        Statement s(db_, std::string("SELECT ") + kEventColumns +
                             " FROM events WHERE colony = ? AND kind = ? AND is_open <> 0 "
                             "ORDER BY start_ms DESC, id DESC LIMIT 1");
        if (!s) Fail(Error::Action::Read, sqlite3_errcode(db_));
        sqlite3_bind_text(s.get(), 1, colony.data(), static_cast<int>(colony.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(s.get(), 2, EventKindName(kind), -1, SQLITE_STATIC);
        std::optional<Event> found;
        // One step is enough because of LIMIT 1: either the row or SQLITE_DONE, which leaves the
        // result empty.
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) {
            found.emplace();
            ReadEvent(s.get(), *found);
        } else if (rc != SQLITE_DONE) {
            Fail(Error::Action::Read, rc);
        }
        return found;
    }

    // Events come in order of their start, then id. An empty list can mean no match or a journal
    // older than the event tables.
    std::vector<Event> Events(const EventQuery& q) override {
        Refresh();
        std::vector<Event> list;
        if (version_ < 3) return list;
        Statement s(db_, std::string("SELECT ") + kEventColumns + " FROM events" + EventFilter(q) +
                             " ORDER BY start_ms, id");
        if (!s) Fail(Error::Action::Read, sqlite3_errcode(db_));
        BindEventFilter(s.get(), q);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            Event e;
            ReadEvent(s.get(), e);
            list.push_back(std::move(e));
        }
        if (rc != SQLITE_DONE) Fail(Error::Action::Read, rc);
        return list;
    }

    // Readers see the old set or the new one, never the gap between them. The new events are not
    // required to match the filter that chose the old ones. The ids come back in the order of the
    // events given.
    std::vector<std::int64_t> ReplaceEvents(const EventQuery& which,
                                            const std::vector<Event>& events) override {
        for (const Event& e : events)
            CheckEvent(e, path_);
        BeginEventWrite();
        std::vector<std::int64_t> ids;
        try {
            const std::string filter = EventFilter(which);
            Statement d(db_, "DELETE FROM event_entries WHERE event_id IN (SELECT id FROM events" +
                                 filter + ")");
            Statement e(db_, "DELETE FROM events" + filter);
            if (!d || !e) FailAndRollback(Error::Action::Write, sqlite3_errcode(db_));
            // The order matters: the links are found through the events they belong to. Deleting
            // the events first would leave the subquery empty and the links behind.
            for (sqlite3_stmt* s : {d.get(), e.get()}) {
                BindEventFilter(s, which);
                const int rc = sqlite3_step(s);
                if (rc != SQLITE_DONE) FailAndRollback(Error::Action::Write, rc);
            }
            for (const Event& event : events)
                ids.push_back(InsertEvent(event));
        } catch (...) {
            Rollback();
            throw;
        }
        Commit();
        return ids;
    }

    // The bands in order of their names; like the events, none are reported before version 3.
    std::vector<Band> StoredBands() override {
        Refresh();
        std::vector<Band> bands;
        if (version_ < 3) return bands;
        Statement s(db_, "SELECT name, low_hz, high_hz FROM event_bands ORDER BY name");
        if (!s) Fail(Error::Action::Read, sqlite3_errcode(db_));
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            bands.push_back({Text(s.get(), 0), sqlite3_column_double(s.get(), 1),
                             sqlite3_column_double(s.get(), 2)});
        if (rc != SQLITE_DONE) Fail(Error::Action::Read, rc);
        return bands;
    }

    // Replaces the whole table in one transaction, so bands not in the list are gone, and an empty
    // list leaves none.
    void SetBands(const std::vector<Band>& bands) override {
        CheckBands(bands, path_);
        BeginEventWrite();
        try {
            Exec("DELETE FROM event_bands", Error::Action::Write);
            Statement s(db_, "INSERT INTO event_bands (name, low_hz, high_hz) VALUES (?, ?, ?)");
            if (!s) FailAndRollback(Error::Action::Write, sqlite3_errcode(db_));
            for (const Band& b : bands) {
                sqlite3_bind_text(s.get(), 1, b.name.data(), static_cast<int>(b.name.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_double(s.get(), 2, b.lowHz);
                sqlite3_bind_double(s.get(), 3, b.highHz);
                const int rc = sqlite3_step(s.get());
                // The reset readies the statement for the next band. Old bindings need no clearing
                // here, as each turn binds all three values again.
                sqlite3_reset(s.get());
                if (rc != SQLITE_DONE) FailAndRollback(Error::Action::Write, rc);
            }
        } catch (...) {
            Rollback();
            throw;
        }
        Commit();
    }

  private:
    // Stops a write before any lock is taken. A journal opened for writing has been brought to the
    // current version, so the event tables exist, and it is never a snapshot, so no Refresh is
    // needed.
    void BeginEventWrite() {
        if (mode_ == OpenMode::ReadOnly)
            throw Error(Error::Reason::ReadOnly, Error::Action::Write, Error::Fact::OpenedReadOnly,
                        path_);
        Exec("BEGIN IMMEDIATE", Error::Action::Write);
    }

    // Called outside the callers' try blocks, because it rolls back by itself when the commit
    // fails.
    void Commit() {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) FailAndRollback(Error::Action::Write, rc);
    }

    // ?1..?9: every field of the event but its id and entries.
    static void BindEvent(sqlite3_stmt* s, const Event& e) {
        // The texts are bound without a copy, so the event must live until the statement has been
        // stepped. UpdateEvent adds its id as ?10.
        sqlite3_bind_text(s, 1, e.colony.data(), static_cast<int>(e.colony.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, EventKindName(e.kind), -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 3, e.startMs);
        sqlite3_bind_int64(s, 4, e.endMs);
        sqlite3_bind_int(s, 5, e.open ? 1 : 0);
        sqlite3_bind_text(s, 6, e.feature.data(), static_cast<int>(e.feature.size()),
                          SQLITE_STATIC);
        sqlite3_bind_double(s, 7, e.levelDb);
        sqlite3_bind_double(s, 8, e.baselineDb);
        sqlite3_bind_text(s, 9, e.explanation.data(), static_cast<int>(e.explanation.size()),
                          SQLITE_STATIC);
    }

    // Inside a write transaction.
    std::int64_t InsertEvent(const Event& e) {
        Statement s(db_, "INSERT INTO events (colony, kind, start_ms, end_ms, is_open, feature, "
                         "level_db, baseline_db, explanation) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
        if (!s) FailAndRollback(Error::Action::Write, sqlite3_errcode(db_));
        BindEvent(s.get(), e);
        const int rc = sqlite3_step(s.get());
        if (rc != SQLITE_DONE) FailAndRollback(Error::Action::Write, rc);
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        InsertEventEntries(id, e.entries);
        return id;
    }

    // Adds links and removes none, so UpdateEvent clears the old ones first. The pair is the
    // table's primary key: a link that is already there fails the insert and with it the whole
    // transaction.
    void InsertEventEntries(std::int64_t eventId, const std::vector<std::int64_t>& entries) {
        Statement s(db_, "INSERT INTO event_entries (event_id, entry_id) VALUES (?, ?)");
        if (!s) FailAndRollback(Error::Action::Write, sqlite3_errcode(db_));
        for (const std::int64_t entry : SortedEntryIds(entries)) {
            sqlite3_bind_int64(s.get(), 1, eventId);
            sqlite3_bind_int64(s.get(), 2, entry);
            const int rc = sqlite3_step(s.get());
            sqlite3_reset(s.get());
            if (rc != SQLITE_DONE) FailAndRollback(Error::Action::Write, rc);
        }
    }

    // The positions are those of kEventColumns. The NULL of an event without entries becomes an
    // empty text, and that an empty list.
    void ReadEvent(sqlite3_stmt* s, Event& e) {
        e.id = sqlite3_column_int64(s, 0);
        e.colony = Text(s, 1);
        e.kind = EventKindFromStored(Text(s, 2), path_);
        e.startMs = sqlite3_column_int64(s, 3);
        e.endMs = sqlite3_column_int64(s, 4);
        e.open = sqlite3_column_int(s, 5) != 0;
        e.feature = Text(s, 6);
        e.levelDb = sqlite3_column_double(s, 7);
        e.baselineDb = sqlite3_column_double(s, 8);
        e.explanation = Text(s, 9);
        e.entries = ParseIdList(Text(s, 10));
    }
    // The text is asked for before its size, since asking can convert the value and change its
    // length. The size is used instead of the terminator, so a text with a zero byte inside stays
    // whole. NULL gives an empty string.
    static std::string Text(sqlite3_stmt* s, int col) {
        const auto* p = sqlite3_column_text(s, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
                 : std::string();
    }

    // A blob that cannot be unpacked is reported with the entry's id, taken from column 0, so the
    // id has to stay the first column of every query read through here.
    void Blob(sqlite3_stmt* s, int col, std::vector<double>& out) {
        const void* p = sqlite3_column_blob(s, col);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
        if (!UnpackDoubles(p, size, out))
            throw Error(Error::Reason::Damaged, Error::Action::Read, Error::Fact::DamagedEntry,
                        path_, "", sqlite3_column_int64(s, 0));
    }

    // Query::headsOnly: the rest of the entry as a default one has it.
    void ReadHead(sqlite3_stmt* s, bool withMagnitudes, Entry& e) {
        std::vector<double> magnitudes = std::move(e.magnitudes); // its room, used again
        // Back to the defaults, so that fields outside the head hold nothing of an earlier row.
        // Just the memory of the magnitudes is carried across.
        e = Entry{};
        e.magnitudes = std::move(magnitudes);
        ReadHeadColumns(s, e);
        if (withMagnitudes)
            ReadMagnitudes(s, kHeadColumnCount, e);
        else
            e.magnitudes.clear();
    }

    // Fills every column of kColumns into an entry that may still hold the row before. A new field
    // has to be set on all paths here, or cleared.
    void ReadRow(sqlite3_stmt* s, bool withMagnitudes, Entry& e) {
        ReadHeadColumns(s, e);
        // Without this a row that has no colony number would show that of the row before it.
        e.colonyNumber.reset();
        if (sqlite3_column_type(s, 6) != SQLITE_NULL) e.colonyNumber = sqlite3_column_int(s, 6);
        e.source = Text(s, 7);
        e.sampleDelay = sqlite3_column_int(s, 8);
        e.smoothWidth = sqlite3_column_int(s, 9);
        e.outputGain = sqlite3_column_double(s, 10);
        e.inputSensitivity = sqlite3_column_double(s, 11);
        e.frames = sqlite3_column_int(s, 12);
        Blob(s, 13, e.fitCoefficients);
        Blob(s, 14, e.maximaHz);
        e.levelMinVolts = sqlite3_column_double(s, 15);
        e.levelMaxVolts = sqlite3_column_double(s, 16);
        // kColumns has 17 columns, so the appended magnitudes are at position 17. When they were
        // not asked for, the old ones are cleared but their memory stays.
        if (withMagnitudes)
            ReadMagnitudes(s, 17, e);
        else
            e.magnitudes.clear();
    }

    // The first kHeadColumnCount columns of both readings.
    void ReadHeadColumns(sqlite3_stmt* s, Entry& e) {
        e.id = sqlite3_column_int64(s, 0);
        e.timeMs = sqlite3_column_int64(s, 1);
        e.kind = KindFromName(Text(s, 2), path_);
        e.colony = Text(s, 3);
        e.sampleRate = sqlite3_column_double(s, 4);
        e.hzPerBin = sqlite3_column_double(s, 5);
    }

    // The id must have been read into the entry already, because the error names it; both callers
    // read the head columns first.
    void ReadMagnitudes(sqlite3_stmt* s, int col, Entry& e) {
        const void* p = sqlite3_column_blob(s, col);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
        if (!DecodeStoredMagnitudes(codec_, p, size, e.magnitudes))
            throw Error(Error::Reason::Damaged, Error::Action::Read, Error::Fact::DamagedEntry,
                        path_, "", e.id);
    }

    // The error as it stands, then the transaction rolled back (which would
    // have replaced the connection's error).
    [[noreturn]] void FailAndRollback(Error::Action what, int rc) {
        const std::string why = sqlite3_errmsg(db_);
        const int sys = sqlite3_system_errno(db_);
        Rollback();
        Fail(what, rc, why, sys);
    }

    // Takes the message and errno from the connection, so it has to be called before anything else
    // is done on that connection.
    [[noreturn]] void Fail(Error::Action what, int rc) {
        Fail(what, rc, sqlite3_errmsg(db_), sqlite3_system_errno(db_));
    }

    // Turns a result code into the Error that is thrown. ReasonOf gives a first reason, which the
    // system's errno may then refine. This form takes the message and errno as arguments for
    // callers that had to save them.
    [[noreturn]] void Fail(Error::Action what, int rc, std::string why, int sys) {
        // The connection can have no error of its own while rc is one. Its message would then be
        // "not an error", so the general text for rc is used.
        if (why == "not an error" || why.empty()) why = sqlite3_errstr(rc);
        // errno is added just for the kinds of failure that can come from a system call on the
        // file. With other codes it could be left from something earlier.
        if ((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_FULL ||
            (rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) {
            if (sys != 0) why += std::string(" (") + std::strerror(sys) + ")";
        }
        Error::Reason reason = ReasonOf(rc);
        Error::Fact fact = Error::Fact::None;
        // A write the system refused on a local file: no room, a quota, or a
        // size limit (SQLite does not keep the errno of its writes).
        if (rc == SQLITE_IOERR_WRITE && sys == 0) {
            reason = Error::Reason::DiskFull;
            fact = Error::Fact::DiskMayBeFull;
        }
        // Just an undecided reason is refined. An I/O error with ENOSPC changes from Other to
        // DiskFull, while a code that ReasonOf could place keeps its reason.
        if (reason == Error::Reason::Other && (sys == ENOSPC || sys == EFBIG || sys == EDQUOT))
            reason = Error::Reason::DiskFull;
        if (reason == Error::Reason::Other && (sys == EROFS || sys == EACCES || sys == EPERM))
            reason = Error::Reason::ReadOnly;
        if (reason == Error::Reason::Damaged) fact = Error::Fact::DamagedFile;
        throw Error(reason, what, fact, path_, why);
    }

    // Runs statements whose rows are not needed. A failure ends the open transaction, if there is
    // one, before it throws, so code that catches the error finds none left.
    void Exec(const char* sql, Error::Action what) {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) FailAndRollback(what, rc);
    }

    void Rollback() {
        // Autocommit is off just while a transaction is open. The test makes a second call
        // harmless, and the error paths count on that.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Reads a scalar integer of the first row; nullopt when there is no row.
    std::optional<std::int64_t> Scalar(const char* sql) {
        // A NULL in the row reads as 0 and is not the same as no row. ReadVersion needs this:
        // max() over an empty table still gives one row, holding NULL. Errors count as failures to
        // open, as this is used during opening and reopening.
        Statement s(db_, sql);
        if (!s) Fail(Error::Action::Open, sqlite3_errcode(db_));
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) Fail(Error::Action::Open, rc);
        return sqlite3_column_int64(s.get(), 0);
    }

    void Connect(const std::string& location, int flags, bool existed) {
        // A Journal belongs to one thread at a time: no mutex around each of
        // its calls (a year's reading makes some ten million of them).
        const int rc =
            sqlite3_open_v2(location.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        // SQLite usually hands back a connection even when opening fails, and it has to be closed.
        // The errno is read before that, since it belongs to the connection.
        if (rc != SQLITE_OK) {
            const int sys = db_ ? sqlite3_system_errno(db_) : 0;
            sqlite3_close(db_);
            db_ = nullptr;
            std::string why = sqlite3_errstr(rc);
            if (sys != 0) why += std::string(" (") + std::strerror(sys) + ")";
            throw Error(rc == SQLITE_CANTOPEN && !existed ? Error::Reason::NotFound : ReasonOf(rc),
                        Error::Action::Open, Error::Fact::None, path_, why);
        }
        // Without extended codes a failed write would arrive as plain SQLITE_IOERR, and Fail could
        // not recognise SQLITE_IOERR_WRITE.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }

    // The statements go first, because sqlite3_close refuses a connection that still has some. The
    // copy goes last, once nothing has it open. Calling this again does nothing, which the error
    // paths and the destructor need.
    void Disconnect() {
        insert_.reset();
        count_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
        if (!copyDir_.empty()) {
            std::error_code ignored;
            // The form with an error code does not throw for a failed removal, which matters
            // because the destructor comes through here.
            std::filesystem::remove_all(copyDir_, ignored);
            copyDir_.clear();
        }
    }

    [[noreturn]] void Damaged(int code) {
        throw Error(Error::Reason::Damaged, Error::Action::Open, Error::Fact::DamagedFile, path_,
                    sqlite3_errstr(code));
    }

    // The header SQLite writes first, and a size of whole pages: a file
    // without them is no database, or a damaged one (a truncated copy).
    void CheckHeader(const struct stat& st) {
        unsigned char h[100];
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return; // SQLite's open tells why
        const ssize_t n = ::pread(fd, h, sizeof h, 0);
        ::close(fd);
        // The 16 bytes compared are the 15 characters and the zero byte that ends them. A file
        // shorter than the 100-byte header fails here too.
        if (n != static_cast<ssize_t>(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0)
            Damaged(SQLITE_NOTADB);
        // The page size is stored with its high byte first: 0x10 and 0x00 give 4096. The largest
        // size, 65536, does not fit in two bytes and is stored as 1.
        std::uint32_t pageSize = (std::uint32_t{h[16]} << 8) | h[17];
        if (pageSize == 1) pageSize = 65536;
        // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 5000 &
        // 4999 is not.
        if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) Damaged(SQLITE_NOTADB);
        // A file of 10000 bytes with pages of 4096 leaves a rest of 1808, so its last page is cut
        // off.
        if (st.st_size % static_cast<off_t>(pageSize) != 0) Damaged(SQLITE_CORRUPT);
        // These two bytes are the versions needed to write and to read the file, and 2 stands for
        // WAL mode.
        walHeader_ = h[18] == 2 && h[19] == 2;
    }

    // A read-only journal where its -shm cannot be made (a read-only medium,
    // another user's folder): SQLite then cannot open it in WAL mode. Without
    // a -wal holding entries, the file alone is the journal, read as
    // immutable; with one, both are copied to a folder of our own and the
    // copy is read. Either is a snapshot, taken again when the files change.
    void ReadableWhereverItLies() {
        // Opening a connection does not read the file yet, so a small query is needed to learn
        // whether reading works here.
        const int rc =
            sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        const int primary = rc & 0xFF;
        // Other errors, a damaged file for example, are not about the place the file lies in. They
        // are left for the next read, which reports them.
        if (rc == SQLITE_OK || (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY)) return;
        sqlite3_close(db_);
        db_ = nullptr;
        const std::string wal = path_ + "-wal";
        // Noted before anything is opened or copied. A change made during the copying then differs
        // from this at the next Refresh, and the snapshot is taken again.
        seen_ = {StateOf(path_), StateOf(wal), StateOf(path_ + "-shm")};
        if (!seen_.wal.exists || seen_.wal.size == 0) {
            // With immutable=1 SQLite takes no locks and does not look for changes, so noticing
            // them is left to Refresh. The path is encoded because it becomes part of a URI here,
            // even when the location was a plain path.
            Connect("file:" + UriPath(path_) + "?immutable=1",
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true);
        } else {
            namespace fs = std::filesystem;
            std::error_code failed;
            // mkdtemp replaces the six X in place and creates the folder, so pattern holds the
            // real name afterwards.
            std::string pattern =
                (fs::temp_directory_path(failed) / "hive-analyzer-journal-XXXXXX").string();
            if (failed || !::mkdtemp(pattern.data()))
                throw Error(Error::Reason::ReadOnly, Error::Action::Open, Error::Fact::None, path_,
                            std::string("no folder for a copy (") + std::strerror(errno) + ")");
            // Set as soon as the folder exists, so that Disconnect removes it even if the copying
            // below fails.
            copyDir_ = pattern;
            const std::string copy = copyDir_ + "/journal.sqlite";
            // SQLite finds the log by its name, so the copy's must be the copied file's name with
            // -wal added. The -shm is not copied, because SQLite can build it again from the log.
            if (!fs::copy_file(path_, copy, failed) || !fs::copy_file(wal, copy + "-wal", failed))
                throw Error(Error::Reason::ReadOnly, Error::Action::Open, Error::Fact::None, path_,
                            "cannot copy it to read it: " + failed.message());
            Connect(copy, SQLITE_OPEN_READONLY, true);
        }
        snapshot_ = true;
    }

    // A snapshot is read again once the files have changed since it was
    // taken (a writer came, a checkpoint); a journal that could not be
    // opened again is tried again at the next read.
    void Refresh() {
        // An ordinary connection sees new commits by itself and needs nothing here. A null db_
        // means that an earlier attempt to reopen failed, and the rest of this function tries
        // again.
        if (db_ && !snapshot_) return;
        if (db_) {
            if (Seen{StateOf(path_), StateOf(path_ + "-wal"), StateOf(path_ + "-shm")} == seen_)
                return;
            // Also deletes the old copy, so at most one copy per journal exists at a time.
            Disconnect();
        }
        // The place may have changed too, so the journal is first opened in the ordinary way from
        // its location, and ReadableWhereverItLies decides anew. The version is read again because
        // a writer may have migrated the file meanwhile.
        snapshot_ = false;
        Connect(location_, SQLITE_OPEN_READONLY | (uri_ ? SQLITE_OPEN_URI : 0), true);
        try {
            ReadableWhereverItLies();
            ReadVersion();
        } catch (...) {
            Disconnect();
            throw;
        }
    }

    // Finds the schema, creates it in a file that has none, migrates an older
    // one, refuses a newer one. Nothing is written before the file is known
    // to be a journal of ours (or empty).
    void Prepare(bool holdsData) {
        // The first read tells a file that is no database at all.
        const auto tables = Scalar("SELECT count(*) FROM sqlite_master");
        const bool hasSchema =
            Scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'journal_schema'")
                .has_value();
        if (!hasSchema) {
            // An empty database of someone else's (ours are in WAL mode from
            // their first byte on) is left alone as well.
            if (tables.value_or(0) != 0 || (holdsData && !walHeader_))
                throw Error(Error::Reason::Damaged, Error::Action::Open,
                            Error::Fact::ForeignDatabase, path_);
            // A reader creates nothing: a file that is there but empty counts as no journal.
            if (mode_ == OpenMode::ReadOnly)
                throw Error(Error::Reason::NotFound, Error::Action::Open, Error::Fact::NoJournal,
                            path_);
            Create();
            return;
        }
        ReadVersion();
        // Refused for readers as well, and before the first write, so a newer journal stays as it
        // is.
        if (version_ > kSchemaVersion)
            throw Error(Error::Reason::NewerVersion, Error::Action::Open, Error::Fact::NewerSchema,
                        path_, "", version_);
        // A reader takes an older journal as it is. version_ can therefore be below kSchemaVersion
        // from here on, which the event readers test for.
        if (mode_ == OpenMode::ReadOnly) return;
        // A journal about to be changed (switched to WAL, as a copy made with
        // .backup or VACUUM INTO needs, or migrated) is read whole first.
        if (!walHeader_ || version_ < kSchemaVersion) QuickCheck();
        // Done at every opening for writing, even when the file is in WAL mode already, because
        // the synchronous setting belongs to the connection and not to the file.
        SetWalMode();
        if (version_ < kSchemaVersion) Migrate();
    }

    // Throws unless the first row is "ok". Further rows would just name more damage, so they are
    // not read.
    void QuickCheck() {
        Statement s(db_, "PRAGMA quick_check");
        if (!s) Fail(Error::Action::Open, sqlite3_errcode(db_));
        const int rc = sqlite3_step(s.get());
        if (rc != SQLITE_ROW) Fail(Error::Action::Open, rc);
        const std::string verdict = Text(s.get(), 0);
        if (verdict != "ok")
            throw Error(Error::Reason::Damaged, Error::Action::Open, Error::Fact::DamagedFile,
                        path_, verdict);
    }

    // Refuses a version table without rows, for which Scalar gives 0, as well as a version of 0 or
    // less. The loop in Migrate relies on this, since it uses the version minus 1 as an index.
    void ReadVersion() {
        const auto v = Scalar("SELECT max(version) FROM journal_schema");
        if (!v || *v <= 0)
            throw Error(Error::Reason::Damaged, Error::Action::Open, Error::Fact::NoSchemaVersion,
                        path_);
        version_ = static_cast<std::int32_t>(*v);
    }

    void SetWalMode() {
        Exec("PRAGMA journal_mode = WAL", Error::Action::Open);
        // FULL: a committed entry survives a power failure, not only a crash.
        Exec("PRAGMA synchronous = FULL", Error::Action::Open);
    }

    void Create() {
        // Before the transaction, because the journal mode cannot be changed inside one.
        SetWalMode();
        Exec("BEGIN IMMEDIATE", Error::Action::Create);
        try {
            // Another program may have created it while we waited for the lock.
            if (Scalar("SELECT 1 FROM sqlite_master WHERE name = 'journal_schema'")) {
                // The lock is given back first, since Migrate begins a transaction of its own.
                // From here on the file is treated like any existing journal.
                Rollback();
                ReadVersion();
                if (version_ > kSchemaVersion)
                    throw Error(Error::Reason::NewerVersion, Error::Action::Open,
                                Error::Fact::NewerSchema, path_, "", version_);
                if (version_ < kSchemaVersion) Migrate();
                return;
            }
            Exec(kCreateSchema, Error::Action::Create);
            Exec(kEventsSchema, Error::Action::Create);
            // The version is written in the same transaction as the tables, so no other program
            // finds a schema without one.
            const std::string v = "INSERT INTO journal_schema (version) VALUES (" +
                                  std::to_string(kSchemaVersion) + ")";
            Exec(v.c_str(), Error::Action::Create);
            Exec("COMMIT", Error::Action::Create);
            version_ = kSchemaVersion;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // All the steps and the new version are one transaction: a crash or an error leaves the
    // journal at its old version, ready for another attempt. The SQL function is registered first
    // because the first step calls it.
    void Migrate() {
        RegisterMigrationFunctions();
        std::int32_t from = 0;
        Exec("BEGIN IMMEDIATE", Error::Action::Update);
        try {
            ReadVersion(); // again, under the lock
            // Another program may have migrated it meanwhile, maybe further.
            if (version_ > kSchemaVersion)
                throw Error(Error::Reason::NewerVersion, Error::Action::Open,
                            Error::Fact::NewerSchema, path_, "", version_);
            if (version_ == kSchemaVersion) {
                Rollback();
                return;
            }
            // Kept because version_ is overwritten below, while the decision to reclaim space
            // depends on where the journal started.
            from = version_;
            // From version 1 this runs kMigrations[0] and then kMigrations[1]; from version 2 just
            // kMigrations[1].
            for (std::int32_t v = version_; v < kSchemaVersion; ++v) {
                Exec(kMigrations[v - 1], Error::Action::Update);
            }
            // The table is left with one row, the version reached.
            Exec("DELETE FROM journal_schema", Error::Action::Update);
            const std::string sql = "INSERT INTO journal_schema (version) VALUES (" +
                                    std::to_string(kSchemaVersion) + ")";
            Exec(sql.c_str(), Error::Action::Update);
            Exec("COMMIT", Error::Action::Update);
            version_ = kSchemaVersion;
        } catch (...) {
            Rollback();
            throw;
        }
        // Just the step from 1 to 2 shrinks the entries. It comes after the commit because VACUUM
        // cannot run inside a transaction.
        if (from < 2) ReclaimSpace();
    }

    // The SQL functions the migrations call, on this connection only.
    void RegisterMigrationFunctions() {
        // SQLite keeps the bare pointer to codec_. That holds because the connection is closed in
        // Disconnect, before the members are destroyed.
        const int rc = sqlite3_create_function(db_, "hive_magnitudes_v2", 1,
                                               SQLITE_UTF8 | SQLITE_DETERMINISTIC, &codec_,
                                               MagnitudesV2, nullptr, nullptr);
        if (rc != SQLITE_OK) Fail(Error::Action::Update, rc);
    }

    // The magnitudes of version 1 took twice the room: give the pages back
    // to the disk, and empty the write-ahead log the rewrite filled. Best
    // effort: a journal in use keeps its free pages for the entries to come.
    void ReclaimSpace() {
        // In WAL mode VACUUM writes the new pages to the log, so the checkpoint that empties the
        // log has to follow it. Neither result is looked at, as the migration is already
        // committed.
        sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }

    struct Seen {
        FileState db, wal, shm;
        bool operator==(const Seen&) const = default;
    };

    // Null after Disconnect, and so between a failed reopening and the next read.
    sqlite3* db_ = nullptr;
    OpenMode mode_;
    // As the caller gave it, with any URI parameters; Refresh and OpenReader open it again.
    std::string location_;
    bool uri_ = false;
    std::string path_;
    bool walHeader_ = false; // the file was in WAL mode when opened
    bool snapshot_ = false;  // read as immutable, or a copy (ReadableWhereverItLies)
    Seen seen_;              // the files as the snapshot was taken
    std::string copyDir_;    // the copy's folder, removed with it
    // The version of the file's schema, not of this code; set by ReadVersion, Create and Migrate.
    std::int32_t version_ = 0;
    // This and count_ belong to db_ and must be released before it is closed.
    std::unique_ptr<Statement> insert_;
    std::unique_ptr<Statement> count_;
    // Shared by writing, reading and the migration's SQL function, so it has to outlive the
    // connection.
    MagnitudeCodec codec_;
};

} // namespace

// The caller owns the journal. A location that cannot be used is reported by an exception and not
// by a null pointer.
std::unique_ptr<Journal> OpenSqlite(const std::string& location, OpenMode mode) {
    return std::make_unique<SqliteJournal>(location, mode);
}

} // namespace journal::detail
