// The journal in a PostgreSQL database shared by several stations. Same
// tables as the SQLite journal; every value travels in binary, so reals keep
// every bit (the magnitudes as journal/magnitudes.h stores them).
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "journal/backend.h"
#include "journal/libpq.h"
#include "journal/magnitudes.h"
#include "journal/seams.h"
#include "journal/url_secrets.h"

namespace journal::detail {

namespace {

// Advisory lock keys: one serialises schema changes, the other appends, so
// that ids are handed out in commit order and a reader following the journal
// by id never skips an entry committed late.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7210410501)";
constexpr const char* kAppendLock = "SELECT pg_advisory_xact_lock(7210410502)";

const char* const kCreateSchema = R"sql(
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
-- The magnitudes come compressed: no compression attempts of the server's own.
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
)sql";

// Version 3's tables: the colony events, the entries each rests on (a table,
// so that "the events of this entry" is a lookup too), the detection's bands.
const char* const kEventsSchema = R"sql(
CREATE TABLE events (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  colony TEXT NOT NULL,
  kind TEXT NOT NULL,
  start_ms BIGINT NOT NULL,
  end_ms BIGINT NOT NULL,
  is_open BOOLEAN NOT NULL,
  feature TEXT NOT NULL,
  level_db DOUBLE PRECISION NOT NULL,
  baseline_db DOUBLE PRECISION NOT NULL,
  explanation TEXT NOT NULL
);
CREATE INDEX events_by_colony_start ON events (colony, start_ms, id);
CREATE INDEX events_by_start ON events (start_ms, id);
CREATE INDEX events_open ON events (colony, kind) WHERE is_open;
CREATE TABLE event_entries (
  event_id BIGINT NOT NULL REFERENCES events (id) ON DELETE CASCADE,
  entry_id BIGINT NOT NULL,
  PRIMARY KEY (event_id, entry_id)
);
CREATE INDEX event_entries_by_entry ON event_entries (entry_id);
CREATE TABLE event_bands (
  name TEXT PRIMARY KEY,
  low_hz DOUBLE PRECISION NOT NULL,
  high_hz DOUBLE PRECISION NOT NULL
);
)sql";

// The heads of several colonies' entries (a time axis, Query::headsOnly) read
// from this index alone, not from the table: five times less for the server
// to read. An index older programs keep up as they write, so a journal of
// the same version gains it when opened for writing, and one read only
// without it is read from the table as before.
const char* const kHeadsIndex =
    "CREATE INDEX IF NOT EXISTS entries_heads_by_time ON entries (time_ms, id) "
    "INCLUDE (colony, kind, sample_rate, hz_per_bin)";

// Migrations: MigrateFrom(v) takes a journal from version v to v + 1.
constexpr std::int32_t kMigrationCount = 2;
static_assert(kMigrationCount == kSchemaVersion - 1);

// An entry's head first (Query::headsOnly reads it alone), then the rest.
const char* const kHeadColumns = "id, time_ms, kind, colony, sample_rate, hz_per_bin";
const char* const kColumns =
    "id, time_ms, kind, colony, sample_rate, hz_per_bin, colony_number, source, sample_delay, "
    "smooth_width, output_gain, input_sensitivity, frames, fit_coefficients, maxima_hz, "
    "level_min_v, level_max_v";
constexpr int kHeadColumnCount = 6;

const char* const kEventColumns =
    "id, colony, kind, start_ms, end_ms, is_open, feature, level_db, baseline_db, explanation, "
    "(SELECT string_agg(entry_id::text, ',' ORDER BY entry_id) FROM event_entries "
    "WHERE event_id = events.id)";

constexpr Oid kBool = 16, kInt8 = 20, kInt4 = 23, kText = 25, kBytea = 17, kFloat8 = 701;

// Parameters in binary: network byte order for numbers, raw bytes for text.
class Params {
  public:
    void Int8(std::int64_t v) { Number(kInt8, static_cast<std::uint64_t>(v), 8); }
    void Int4(std::int32_t v) { Number(kInt4, static_cast<std::uint32_t>(v), 4); }
    void Float8(double v) { Number(kFloat8, std::bit_cast<std::uint64_t>(v), 8); }
    void Text(const std::string& v) { Add(kText, v); }
    void Bytes(const std::string& v) { Add(kBytea, v); }
    void Bool(bool v) { Add(kBool, std::string(1, v ? '\1' : '\0')); }
    void Null(Oid type) {
        types_.push_back(type);
        data_.emplace_back();
        null_.push_back(true);
    }
    int count() const { return static_cast<int>(types_.size()); }
    void Pointers(std::vector<const char*>& values, std::vector<int>& lengths,
                  std::vector<int>& formats) const {
        for (std::size_t i = 0; i < data_.size(); ++i) {
            values.push_back(null_[i] ? nullptr : data_[i].data());
            lengths.push_back(static_cast<int>(data_[i].size()));
            formats.push_back(1);
        }
    }
    const Oid* types() const { return types_.data(); }

  private:
    void Number(Oid type, std::uint64_t bits, int bytes) {
        std::string s(static_cast<std::size_t>(bytes), '\0');
        for (int i = 0; i < bytes; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * (bytes - 1 - i)));
        Add(type, s);
    }
    void Add(Oid type, const std::string& v) {
        types_.push_back(type);
        data_.push_back(v);
        null_.push_back(false);
    }
    std::vector<Oid> types_;
    std::vector<std::string> data_;
    std::vector<bool> null_;
};

std::uint64_t BigEndian(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// How long a reader waits for a server that has stopped answering (a backend
// that hangs, a network that went away) before it gives the connection up.
int ReadTimeoutMs() {
    if (seams::PostgresReadWait) return static_cast<int>(seams::PostgresReadWait().count());
    return 20'000;
}

// Every caller comes after the constructor or DescribeUrl has loaded it.
const LibPq& Pq() {
    return *LoadLibPq();
}

struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* p) : r(p) {}
    ~Result() { Pq().PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

class PostgresJournal final : public Journal {
  public:
    PostgresJournal(const std::string& location, OpenMode mode)
        : mode_(mode), readTimeoutMs_(ReadTimeoutMs()), location_(location) {
        secrets_ = UrlSecrets(location);
        where_ = DescribeUrl(location);
        if (LibPqFailure failure; !LoadLibPq(&failure)) {
            if (failure.lacks.empty())
                throw Error(Error::Reason::Other, Error::Action::Open, Error::Fact::NoLibPq, where_,
                            failure.loaderSays);
            throw Error(Error::Reason::Other, Error::Action::Open, Error::Fact::OldLibPq, where_,
                        failure.lacks);
        }
        // A server that does not answer is given up after 10 s, unless the URL
        // says otherwise (its connect_timeout comes later and wins).
        const char* keywords[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {"10", location.c_str(), nullptr};
        conn_ = Pq().PQconnectdbParams(keywords, values, 1);
        if (!conn_ || Pq().PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = conn_ ? Said(Pq().PQerrorMessage(conn_)) : "out of memory";
            Pq().PQfinish(conn_);
            conn_ = nullptr;
            throw Error(Error::Reason::Connection, Error::Action::Connect, Error::Fact::None,
                        where_, why);
        }
        // The server's notices ("relation already exists, skipping") are no news.
        Pq().PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        try {
            Prepare();
        } catch (...) {
            Pq().PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
    }

    ~PostgresJournal() override { Pq().PQfinish(conn_); }

    std::int64_t Append(const Entry& e) override { return Write(&e, 1); }

    std::int64_t AppendAll(const std::vector<Entry>& entries) override {
        return entries.empty() ? 0 : Write(entries.data(), entries.size());
    }

    std::int64_t Write(const Entry* entries, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            CheckEntry(entries[i], where_);
        if (mode_ == OpenMode::ReadOnly)
            throw Error(Error::Reason::ReadOnly, Error::Action::Write, Error::Fact::OpenedReadOnly,
                        where_);
        Command("BEGIN", Error::Action::Write);
        try {
            Command(kAppendLock, Error::Action::Write);
            std::int64_t id = 0;
            for (std::size_t i = 0; i < count; ++i)
                id = Insert(entries[i]);
            Command("COMMIT", Error::Action::Write);
            return id;
        } catch (...) {
            Abort();
            throw;
        }
    }

    std::int64_t Insert(const Entry& e) {
        Params p;
        p.Int8(e.timeMs);
        p.Text(KindName(e.kind));
        p.Text(e.colony);
        if (e.colonyNumber)
            p.Int4(*e.colonyNumber);
        else
            p.Null(kInt4);
        p.Text(e.source);
        p.Float8(e.sampleRate);
        p.Float8(e.hzPerBin);
        p.Int4(e.sampleDelay);
        p.Int4(e.smoothWidth);
        p.Float8(e.outputGain);
        p.Float8(e.inputSensitivity);
        p.Int4(e.frames);
        p.Bytes(codec_.Encode(e.magnitudes));
        p.Bytes(PackDoubles(e.fitCoefficients));
        p.Bytes(PackDoubles(e.maximaHz));
        p.Float8(e.levelMinVolts);
        p.Float8(e.levelMaxVolts);

        Result r(Run("INSERT INTO entries (time_ms, kind, colony, colony_number, source, "
                     "sample_rate, hz_per_bin, sample_delay, smooth_width, output_gain, "
                     "input_sensitivity, frames, magnitudes, fit_coefficients, maxima_hz, "
                     "level_min_v, level_max_v) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,"
                     "$12,$13,$14,$15,$16,$17) RETURNING id",
                     p));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Write);
        const auto id = static_cast<std::int64_t>(BigEndian(Pq().PQgetvalue(r.r, 0, 0), 8));
        // The colony list kept up to date with the entries, in the same transaction.
        Params c;
        c.Text(e.colony);
        if (e.colonyNumber)
            c.Int4(*e.colonyNumber);
        else
            c.Null(kInt4);
        c.Int8(e.timeMs);
        Result u(Run("INSERT INTO colonies AS c (colony, colony_number, entry_count, first_ms, "
                     "last_ms) VALUES ($1, $2, 1, $3, $3) ON CONFLICT (colony) DO UPDATE SET "
                     "entry_count = c.entry_count + 1, first_ms = LEAST(c.first_ms, "
                     "excluded.first_ms), last_ms = GREATEST(c.last_ms, excluded.last_ms), "
                     "colony_number = CASE WHEN excluded.last_ms >= c.last_ms THEN "
                     "excluded.colony_number ELSE c.colony_number END",
                     c));
        Check(u.r, PGRES_COMMAND_OK, Error::Action::Write);
        return id;
    }

    std::vector<ColonySummary> Colonies() override {
        Params none;
        Result r(Run("SELECT colony, entry_count, first_ms, last_ms, colony_number FROM colonies",
                     none));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Read);
        std::vector<ColonySummary> list;
        for (int i = 0; i < Pq().PQntuples(r.r); ++i) {
            ColonySummary c;
            c.colony = Str(r.r, i, 0);
            c.entryCount = I8(r.r, i, 1);
            c.firstMs = I8(r.r, i, 2);
            c.lastMs = I8(r.r, i, 3);
            if (!Pq().PQgetisnull(r.r, i, 4)) c.colonyNumber = I4(r.r, i, 4);
            list.push_back(std::move(c));
        }
        SortColoniesForList(list);
        return list;
    }

    void ForEach(const Query& q, const std::function<void(const Entry&)>& visit) override {
        Params p;
        std::string sql = std::string("SELECT ") + (q.headsOnly ? kHeadColumns : kColumns) +
                          (q.withMagnitudes ? ", magnitudes" : "") + " FROM entries WHERE id > $1";
        p.Int8(q.afterId);
        sql += ColonyIn(q.colonies, p);
        if (q.fromMs) {
            p.Int8(*q.fromMs);
            sql += " AND time_ms >= $" + std::to_string(p.count());
        }
        if (q.toMs) {
            p.Int8(*q.toMs);
            sql += " AND time_ms < $" + std::to_string(p.count());
        }
        if (q.kind) {
            p.Text(KindName(*q.kind));
            sql += " AND kind = $" + std::to_string(p.count());
        }
        sql += " ORDER BY time_ms, id";
        if (q.limit > 0) {
            p.Int8(q.limit);
            sql += " LIMIT $" + std::to_string(p.count());
        }

        // Read through a cursor in batches: one consistent snapshot, a year
        // of entries never held at once, and few round trips. The next batch
        // is asked for before this one is read, and what the server sends
        // meanwhile is taken in as it comes: the server reads the table while
        // the entries here are decoded.
        Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", Error::Action::Read);
        try {
            Result declared(Run("DECLARE entries_read BINARY NO SCROLL CURSOR FOR " + sql, p));
            Check(declared.r, PGRES_COMMAND_OK, Error::Action::Read);
            Entry e;
            SendFetch();
            for (;;) {
                Result batch(TakeResult());
                Check(batch.r, PGRES_TUPLES_OK, Error::Action::Read);
                const int n = Pq().PQntuples(batch.r);
                const bool more = n == kFetchRows;
                if (more) SendFetch();
                for (int i = 0; i < n; ++i) {
                    if (more && i % 64 == 63) Pq().PQconsumeInput(conn_);
                    if (q.headsOnly)
                        ReadHead(batch.r, i, q.withMagnitudes, e);
                    else
                        ReadRow(batch.r, i, q.withMagnitudes, e);
                    visit(e);
                }
                if (!more) break;
            }
            Command("COMMIT", Error::Action::Read);
        } catch (...) {
            Abort();
            throw;
        }
    }

    std::int64_t LastId() override {
        Params none;
        Result r(Run("SELECT coalesce(max(id), 0)::bigint FROM entries", none));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Read);
        return I8(r.r, 0, 0);
    }

    std::string CheckIntegrity() override {
        Params none;
        // Version 1's 503 binary64, or version 2's encoding (its first byte 1;
        // the rest only a read can check).
        Result r(Run("SELECT count(*)::bigint FROM entries WHERE length(magnitudes) <> 4024 AND "
                     "(length(magnitudes) < 2 OR get_byte(magnitudes, 0) <> 1)",
                     none));
        if (Pq().PQresultStatus(r.r) != PGRES_TUPLES_OK)
            return Said(Pq().PQresultErrorMessage(r.r));
        const std::int64_t bad = I8(r.r, 0, 0);
        return bad == 0 ? "ok" : std::to_string(bad) + " entries have damaged magnitudes";
    }

    std::int32_t SchemaVersion() override { return version_; }

    std::unique_ptr<Journal> OpenReader() override {
        return std::make_unique<PostgresJournal>(location_, OpenMode::ReadOnly);
    }

    std::string Describe() const override { return where_; }

    std::int64_t AddEvent(const Event& event) override {
        CheckEvent(event, where_);
        BeginEventWrite();
        try {
            const std::int64_t id = InsertEvent(event);
            Command("COMMIT", Error::Action::Write);
            return id;
        } catch (...) {
            Abort();
            throw;
        }
    }

    void UpdateEvent(const Event& e) override {
        CheckEvent(e, where_);
        BeginEventWrite();
        try {
            Params p = EventParams(e);
            p.Int8(e.id);
            Result r(Run("UPDATE events SET colony = $1, kind = $2, start_ms = $3, end_ms = $4, "
                         "is_open = $5, feature = $6, level_db = $7, baseline_db = $8, "
                         "explanation = $9 WHERE id = $10 RETURNING id",
                         p));
            Check(r.r, PGRES_TUPLES_OK, Error::Action::Write);
            if (Pq().PQntuples(r.r) == 0)
                throw Error(Error::Reason::Other, Error::Action::Write, Error::Fact::NoSuchEvent,
                            where_, "", e.id);
            Params d;
            d.Int8(e.id);
            Result removed(Run("DELETE FROM event_entries WHERE event_id = $1", d));
            Check(removed.r, PGRES_COMMAND_OK, Error::Action::Write);
            InsertEventEntries(e.id, e.entries);
            Command("COMMIT", Error::Action::Write);
        } catch (...) {
            Abort();
            throw;
        }
    }

    std::optional<Event> OpenEvent(const std::string& colony, EventKind kind) override {
        if (version_ < 3) return std::nullopt;
        Params p;
        p.Text(colony);
        p.Text(EventKindName(kind));
        Result r(Run(std::string("SELECT ") + kEventColumns +
                         " FROM events WHERE colony = $1 AND kind = $2 AND is_open "
                         "ORDER BY start_ms DESC, id DESC LIMIT 1",
                     p));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Read);
        if (Pq().PQntuples(r.r) == 0) return std::nullopt;
        Event e;
        ReadEvent(r.r, 0, e);
        return e;
    }

    std::vector<Event> Events(const EventQuery& q) override {
        std::vector<Event> list;
        if (version_ < 3) return list;
        Params p;
        const std::string filter = EventFilter(q, p);
        Result r(Run(std::string("SELECT ") + kEventColumns + " FROM events" + filter +
                         " ORDER BY start_ms, id",
                     p));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Read);
        list.resize(static_cast<std::size_t>(Pq().PQntuples(r.r)));
        for (int i = 0; i < Pq().PQntuples(r.r); ++i)
            ReadEvent(r.r, i, list[static_cast<std::size_t>(i)]);
        return list;
    }

    std::vector<std::int64_t> ReplaceEvents(const EventQuery& which,
                                            const std::vector<Event>& events) override {
        for (const Event& e : events)
            CheckEvent(e, where_);
        BeginEventWrite();
        try {
            Params p;
            const std::string filter = EventFilter(which, p);
            // Their entries go with them (ON DELETE CASCADE).
            Result removed(Run("DELETE FROM events" + filter, p));
            Check(removed.r, PGRES_COMMAND_OK, Error::Action::Write);
            std::vector<std::int64_t> ids;
            for (const Event& e : events)
                ids.push_back(InsertEvent(e));
            Command("COMMIT", Error::Action::Write);
            return ids;
        } catch (...) {
            Abort();
            throw;
        }
    }

    std::vector<Band> StoredBands() override {
        std::vector<Band> bands;
        if (version_ < 3) return bands;
        Params none;
        // By the bytes of the name, as SQLite orders it, whatever the database's collation.
        Result r(
            Run("SELECT name, low_hz, high_hz FROM event_bands ORDER BY name COLLATE \"C\"", none));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Read);
        for (int i = 0; i < Pq().PQntuples(r.r); ++i)
            bands.push_back({Str(r.r, i, 0), F8(r.r, i, 1), F8(r.r, i, 2)});
        return bands;
    }

    void SetBands(const std::vector<Band>& bands) override {
        CheckBands(bands, where_);
        BeginEventWrite();
        try {
            Command("DELETE FROM event_bands", Error::Action::Write);
            for (const Band& b : bands) {
                Params p;
                p.Text(b.name);
                p.Float8(b.lowHz);
                p.Float8(b.highHz);
                Result r(
                    Run("INSERT INTO event_bands (name, low_hz, high_hz) VALUES ($1, $2, $3)", p));
                Check(r.r, PGRES_COMMAND_OK, Error::Action::Write);
            }
            Command("COMMIT", Error::Action::Write);
        } catch (...) {
            Abort();
            throw;
        }
    }

    // user@host:port/dbname, and nothing else of the URL (never a password).
    static std::string DescribeUrl(const std::string& url) {
        const std::vector<std::string> secrets = UrlSecrets(url);
        // Where libpq would read the URL otherwise than its user meant (or
        // cannot read it at all), the URL as written, its password hidden.
        if (!LoadLibPq() || HasAmbiguousUserPart(url)) return ScrubSecrets(RedactUrl(url), secrets);
        char* err = nullptr;
        PQconninfoOption* opts = Pq().PQconninfoParse(url.c_str(), &err);
        if (!opts) {
            Pq().PQfreemem(err);
            return ScrubSecrets(RedactUrl(url), secrets);
        }
        std::string user, host, port, db;
        for (PQconninfoOption* o = opts; o->keyword; ++o) {
            if (!o->val) continue;
            const std::string k = o->keyword;
            if (k == "user") user = o->val;
            if (k == "host") host = o->val;
            if (k == "port") port = o->val;
            if (k == "dbname") db = o->val;
        }
        Pq().PQconninfoFree(opts);
        std::string out = "postgresql://";
        if (!user.empty()) out += user + "@";
        out += host.empty() ? "localhost" : host;
        if (!port.empty()) out += ":" + port;
        out += "/" + db;
        return ScrubSecrets(out, secrets);
    }

  private:
    void BeginEventWrite() {
        if (mode_ == OpenMode::ReadOnly)
            throw Error(Error::Reason::ReadOnly, Error::Action::Write, Error::Fact::OpenedReadOnly,
                        where_);
        Command("BEGIN", Error::Action::Write);
    }

    // $1..$9: every field of the event but its id and entries.
    static Params EventParams(const Event& e) {
        Params p;
        p.Text(e.colony);
        p.Text(EventKindName(e.kind));
        p.Int8(e.startMs);
        p.Int8(e.endMs);
        p.Bool(e.open);
        p.Text(e.feature);
        p.Float8(e.levelDb);
        p.Float8(e.baselineDb);
        p.Text(e.explanation);
        return p;
    }

    // " AND colony IN ($n, ...)" for the colonies asked for (nothing when
    // none is), their names added to `p` as parameters.
    static std::string ColonyIn(const std::vector<std::string>& colonies, Params& p) {
        if (colonies.empty()) return {};
        std::string sql = " AND colony IN (";
        for (std::size_t i = 0; i < colonies.size(); ++i) {
            p.Text(colonies[i]);
            sql += (i == 0 ? "$" : ",$") + std::to_string(p.count());
        }
        return sql + ")";
    }

    // The WHERE clause of an event query, its values added to `p`.
    static std::string EventFilter(const EventQuery& q, Params& p) {
        std::string sql = " WHERE true";
        sql += ColonyIn(q.colonies, p);
        if (q.fromMs) {
            p.Int8(*q.fromMs);
            sql += " AND end_ms >= $" + std::to_string(p.count());
        }
        if (q.toMs) {
            p.Int8(*q.toMs);
            sql += " AND start_ms < $" + std::to_string(p.count());
        }
        if (q.kind) {
            p.Text(EventKindName(*q.kind));
            sql += " AND kind = $" + std::to_string(p.count());
        }
        return sql;
    }

    // Inside a write transaction.
    std::int64_t InsertEvent(const Event& e) {
        Result r(Run("INSERT INTO events (colony, kind, start_ms, end_ms, is_open, feature, "
                     "level_db, baseline_db, explanation) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) "
                     "RETURNING id",
                     EventParams(e)));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Write);
        const std::int64_t id = I8(r.r, 0, 0);
        InsertEventEntries(id, e.entries);
        return id;
    }

    void InsertEventEntries(std::int64_t eventId, const std::vector<std::int64_t>& entries) {
        for (const std::int64_t entry : SortedEntryIds(entries)) {
            Params p;
            p.Int8(eventId);
            p.Int8(entry);
            Result r(Run("INSERT INTO event_entries (event_id, entry_id) VALUES ($1, $2)", p));
            Check(r.r, PGRES_COMMAND_OK, Error::Action::Write);
        }
    }

    void ReadEvent(const PGresult* r, int i, Event& e) {
        e.id = I8(r, i, 0);
        e.colony = Str(r, i, 1);
        e.kind = EventKindFromStored(Str(r, i, 2), where_);
        e.startMs = I8(r, i, 3);
        e.endMs = I8(r, i, 4);
        e.open = Pq().PQgetvalue(r, i, 5)[0] != 0;
        e.feature = Str(r, i, 6);
        e.levelDb = F8(r, i, 7);
        e.baselineDb = F8(r, i, 8);
        e.explanation = Str(r, i, 9);
        e.entries.clear();
        const std::string ids = Str(r, i, 10);
        std::int64_t v = 0;
        bool any = false;
        for (const char c : ids + ",") {
            if (c >= '0' && c <= '9') {
                v = v * 10 + (c - '0');
                any = true;
            } else if (any) {
                e.entries.push_back(v);
                v = 0;
                any = false;
            }
        }
    }

    // What libpq said, without any piece of the URL's password: it quotes
    // the tokens, or the whole URL, it cannot parse.
    std::string Said(const char* message) const { return ScrubSecrets(Trim(message), secrets_); }

    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    static std::string Str(const PGresult* r, int row, int col) {
        return std::string(Pq().PQgetvalue(r, row, col),
                           static_cast<std::size_t>(Pq().PQgetlength(r, row, col)));
    }
    static std::int64_t I8(const PGresult* r, int row, int col) {
        return static_cast<std::int64_t>(BigEndian(Pq().PQgetvalue(r, row, col), 8));
    }
    static std::int32_t I4(const PGresult* r, int row, int col) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(BigEndian(Pq().PQgetvalue(r, row, col), 4)));
    }
    static double F8(const PGresult* r, int row, int col) {
        return std::bit_cast<double>(BigEndian(Pq().PQgetvalue(r, row, col), 8));
    }

    void Doubles(const PGresult* r, int row, int col, std::vector<double>& out) {
        if (!UnpackDoubles(Pq().PQgetvalue(r, row, col),
                           static_cast<std::size_t>(Pq().PQgetlength(r, row, col)), out))
            throw Error(Error::Reason::Damaged, Error::Action::Read, Error::Fact::DamagedEntry,
                        where_, "", I8(r, row, 0));
    }

    // Query::headsOnly: the rest of the entry as a default one has it.
    void ReadHead(const PGresult* r, int i, bool withMagnitudes, Entry& e) {
        std::vector<double> magnitudes = std::move(e.magnitudes); // its room, used again
        e = Entry{};
        e.magnitudes = std::move(magnitudes);
        ReadHeadColumns(r, i, e);
        if (withMagnitudes)
            ReadMagnitudes(r, i, kHeadColumnCount, e);
        else
            e.magnitudes.clear();
    }

    void ReadRow(const PGresult* r, int i, bool withMagnitudes, Entry& e) {
        ReadHeadColumns(r, i, e);
        e.colonyNumber.reset();
        if (!Pq().PQgetisnull(r, i, 6)) e.colonyNumber = I4(r, i, 6);
        e.source = Str(r, i, 7);
        e.sampleDelay = I4(r, i, 8);
        e.smoothWidth = I4(r, i, 9);
        e.outputGain = F8(r, i, 10);
        e.inputSensitivity = F8(r, i, 11);
        e.frames = I4(r, i, 12);
        Doubles(r, i, 13, e.fitCoefficients);
        Doubles(r, i, 14, e.maximaHz);
        e.levelMinVolts = F8(r, i, 15);
        e.levelMaxVolts = F8(r, i, 16);
        if (withMagnitudes)
            ReadMagnitudes(r, i, 17, e);
        else
            e.magnitudes.clear();
    }

    // The first kHeadColumnCount columns of both readings.
    void ReadHeadColumns(const PGresult* r, int i, Entry& e) {
        e.id = I8(r, i, 0);
        e.timeMs = I8(r, i, 1);
        e.kind = KindFromName(Str(r, i, 2), where_);
        e.colony = Str(r, i, 3);
        e.sampleRate = F8(r, i, 4);
        e.hzPerBin = F8(r, i, 5);
    }

    void ReadMagnitudes(const PGresult* r, int row, int col, Entry& e) {
        if (!DecodeStoredMagnitudes(codec_, Pq().PQgetvalue(r, row, col),
                                    static_cast<std::size_t>(Pq().PQgetlength(r, row, col)),
                                    e.magnitudes))
            throw Error(Error::Reason::Damaged, Error::Action::Read, Error::Fact::DamagedEntry,
                        where_, "", e.id);
    }

    PGresult* Run(const std::string& sql, const Params& p) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        p.Pointers(values, lengths, formats);
        if (!Pq().PQsendQueryParams(conn_, sql.c_str(), p.count(), p.types(), values.data(),
                                    lengths.data(), formats.data(), 1))
            Fail(Error::Action::Connect, nullptr);
        PGresult* r = Answer(Error::Action::Read);
        if (!r) Fail(Error::Action::Connect, nullptr);
        return r;
    }

    void Command(const char* sql, Error::Action what) {
        if (!Pq().PQsendQuery(conn_, sql)) Fail(what, nullptr);
        Result r(Answer(what));
        if (!r.r) Fail(what, nullptr);
        const auto st = Pq().PQresultStatus(r.r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(what, r.r);
    }

    // The server's answer to what was sent, as PQexec gives it (the first
    // error, else the last result). A reader waits for it a bounded time
    // only: a server silent for longer loses the connection, which the next
    // call opens again, so a window following the journal is never held by
    // a backend that hangs.
    PGresult* Answer(Error::Action what) {
        PGresult* kept = nullptr;
        for (;;) {
            while (Pq().PQisBusy(conn_)) {
                if (!Readable()) {
                    Pq().PQclear(kept);
                    GiveUp(what);
                }
                if (!Pq().PQconsumeInput(conn_)) break; // PQgetResult tells what went wrong
            }
            PGresult* r = Pq().PQgetResult(conn_);
            if (!r) return kept;
            if (kept && Pq().PQresultStatus(kept) == PGRES_FATAL_ERROR) {
                Pq().PQclear(r);
            } else {
                Pq().PQclear(kept);
                kept = r;
            }
        }
    }

    // False when a reader has waited its time for the server without a byte.
    bool Readable() {
        const int socket = Pq().PQsocket(conn_);
        if (socket < 0) return true;
        const int wait = mode_ == OpenMode::ReadOnly ? readTimeoutMs_ : -1;
        pollfd p{socket, POLLIN, 0};
        for (;;) {
            const int n = ::poll(&p, 1, wait);
            if (n > 0) return true;
            if (n == 0) return false;
            if (errno != EINTR) return true;
        }
    }

    [[noreturn]] void GiveUp(Error::Action what) {
        // The answer may still come; nobody would read it. Shutting the socket
        // makes libpq see the connection closed, so no later call waits on it.
        ::shutdown(Pq().PQsocket(conn_), SHUT_RDWR);
        Pq().PQconsumeInput(conn_);
        while (PGresult* r = Pq().PQgetResult(conn_))
            Pq().PQclear(r);
        const int seconds = (readTimeoutMs_ + 999) / 1000;
        throw Error(Error::Reason::Connection, what, Error::Fact::None, where_,
                    "the server did not answer for " + std::to_string(seconds) + " s");
    }

    void Check(const PGresult* r, ExecStatusType expected, Error::Action what) {
        if (Pq().PQresultStatus(r) != expected) Fail(what, r);
    }

    static constexpr int kFetchRows = 1000;

    void SendFetch() {
        if (!Pq().PQsendQuery(conn_, "FETCH FORWARD 1000 FROM entries_read"))
            Fail(Error::Action::Read, nullptr);
    }

    // The result of the query sent, once the server is done with it, waited
    // for as long as any other answer.
    PGresult* TakeResult() {
        PGresult* r = Answer(Error::Action::Read);
        if (!r) Fail(Error::Action::Read, nullptr);
        return r;
    }

    void Abort() {
        // A batch still under way is taken in first (and thrown away).
        if (Pq().PQtransactionStatus(conn_) == PQTRANS_ACTIVE) {
            while (PGresult* r = Pq().PQgetResult(conn_))
                Pq().PQclear(r);
        }
        if (Pq().PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            try {
                Command("ROLLBACK", Error::Action::Write);
            } catch (const Error&) {
                // The transaction ends with the connection, if not here.
            }
        }
    }

    [[noreturn]] void Fail(Error::Action what, const PGresult* r) {
        std::string why = Said(r ? Pq().PQresultErrorMessage(r) : Pq().PQerrorMessage(conn_));
        const char* state = r ? Pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        Error::Reason reason = Error::Reason::Other;
        if (Pq().PQstatus(conn_) != CONNECTION_OK) reason = Error::Reason::Connection;
        if (code == "53100") reason = Error::Reason::DiskFull;
        if (code == "25006" || code == "42501") reason = Error::Reason::ReadOnly;
        if (code.rfind("08", 0) == 0) reason = Error::Reason::Connection;
        if (code == "XX001" || code == "XX002") reason = Error::Reason::Damaged;
        if (reason == Error::Reason::Connection) Pq().PQreset(conn_);
        throw Error(reason, what, Error::Fact::None, where_, why);
    }

    void Prepare() {
        if (mode_ == OpenMode::ReadOnly) {
            if (!HasSchema())
                throw Error(Error::Reason::NotFound, Error::Action::Open, Error::Fact::NoJournal,
                            where_);
            ReadVersion();
            if (version_ > kSchemaVersion) RefuseNewer();
            return;
        }
        Command("BEGIN", Error::Action::Open);
        try {
            Command(kSchemaLock, Error::Action::Open);
            // Nothing is created or changed before the version is known.
            if (!HasSchema()) {
                Command(kCreateSchema, Error::Action::Create);
                Command(kEventsSchema, Error::Action::Create);
                Command(("INSERT INTO journal_schema (version) VALUES (" +
                         std::to_string(kSchemaVersion) + ")")
                            .c_str(),
                        Error::Action::Create);
            }
            ReadVersion();
            if (version_ > kSchemaVersion) RefuseNewer();
            for (std::int32_t v = version_; v < kSchemaVersion; ++v)
                MigrateFrom(v);
            if (version_ < kSchemaVersion) {
                Command(("UPDATE journal_schema SET version = " + std::to_string(kSchemaVersion))
                            .c_str(),
                        Error::Action::Update);
                version_ = kSchemaVersion;
            }
            AddHeadsIndex();
            Command("COMMIT", Error::Action::Open);
        } catch (...) {
            Abort();
            throw;
        }
    }

    // Inside Prepare's transaction. Looked up first: creating takes a lock on
    // the entries that would hold up writers at every opening. A login that
    // may write entries but not create an index (not the table's owner)
    // opens the journal all the same.
    void AddHeadsIndex() {
        Params none;
        Result r(Run("SELECT to_regclass('entries_heads_by_time') IS NOT NULL", none));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Open);
        if (Pq().PQgetvalue(r.r, 0, 0)[0] != 0) return; // there already
        Command("SAVEPOINT heads_index", Error::Action::Update);
        try {
            Command(kHeadsIndex, Error::Action::Update);
        } catch (const Error& e) {
            if (e.reason() != Error::Reason::ReadOnly) throw;
            Command("ROLLBACK TO SAVEPOINT heads_index", Error::Action::Update);
            return;
        }
        Command("RELEASE SAVEPOINT heads_index", Error::Action::Update);
    }

    // One step of the migrations, inside Prepare's transaction.
    void MigrateFrom(std::int32_t version) {
        if (version == 1) MagnitudesToVersion2();
        if (version == 2) Command(kEventsSchema, Error::Action::Update);
    }

    // 1 -> 2: every entry's magnitudes from binary64 to compressed binary32
    // (journal/magnitudes.h). The server cannot compress them, so they come
    // here in batches and go back one by one.
    void MagnitudesToVersion2() {
        Params none;
        Result declared(Run("DECLARE old_magnitudes BINARY NO SCROLL CURSOR FOR "
                            "SELECT id, magnitudes FROM entries",
                            none));
        Check(declared.r, PGRES_COMMAND_OK, Error::Action::Update);
        std::vector<double> values;
        for (;;) {
            Result batch(Run("FETCH FORWARD 1000 FROM old_magnitudes", none));
            Check(batch.r, PGRES_TUPLES_OK, Error::Action::Update);
            const int n = Pq().PQntuples(batch.r);
            for (int i = 0; i < n; ++i) {
                const std::int64_t id = I8(batch.r, i, 0);
                if (!UnpackDoubles(Pq().PQgetvalue(batch.r, i, 1),
                                   static_cast<std::size_t>(Pq().PQgetlength(batch.r, i, 1)),
                                   values) ||
                    values.size() != static_cast<std::size_t>(kBinCount))
                    throw Error(Error::Reason::Damaged, Error::Action::Update,
                                Error::Fact::DamagedEntry, where_, "", id);
                Params p;
                p.Bytes(codec_.Encode(values));
                p.Int8(id);
                Result u(Run("UPDATE entries SET magnitudes = $1 WHERE id = $2", p));
                Check(u.r, PGRES_COMMAND_OK, Error::Action::Update);
            }
            if (n < 1000) break;
        }
        Command("CLOSE old_magnitudes", Error::Action::Update);
    }

    bool HasSchema() {
        Params none;
        Result r(Run("SELECT to_regclass('journal_schema') IS NOT NULL", none));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Open);
        return Pq().PQgetvalue(r.r, 0, 0)[0] != 0;
    }

    void ReadVersion() {
        Params none;
        Result r(Run("SELECT coalesce(max(version), 0) FROM journal_schema", none));
        Check(r.r, PGRES_TUPLES_OK, Error::Action::Open);
        version_ = I4(r.r, 0, 0);
    }

    [[noreturn]] void RefuseNewer() {
        throw Error(Error::Reason::NewerVersion, Error::Action::Open, Error::Fact::NewerSchema,
                    where_, "", version_);
    }

    PGconn* conn_ = nullptr;
    OpenMode mode_;
    int readTimeoutMs_;    // ms
    std::string location_; // as given, for OpenReader; never shown
    std::string where_;
    std::vector<std::string> secrets_;
    std::int32_t version_ = 0;
    MagnitudeCodec codec_;
};

} // namespace

std::string DescribePostgresUrl(const std::string& url) {
    return PostgresJournal::DescribeUrl(url);
}

std::unique_ptr<Journal> OpenPostgres(const std::string& location, OpenMode mode) {
    return std::make_unique<PostgresJournal>(location, mode);
}

} // namespace journal::detail
