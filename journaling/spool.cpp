/*
 * Keeps journal entries as rows of a SQLite file until the caller removes them. PackEntry turns an
 * entry into one blob and UnpackEntry reads it back through Reader, field by field in the same
 * order. The Spool constructor claims the first file it can lock, then adopts the rows of the
 * other slots' files. After that Add, Rows and Remove work on the one connection, whose lock lasts
 * until the destructor closes it. A caller reads with Rows, stores the entries elsewhere, and
 * calls Remove with the row ids.
 */
#include "journaling/spool.h"

#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <cstring>

namespace journaling {

// Put and Get copy values as they lie in memory, so the byte order of the machine is the byte
// order of the file.
static_assert(std::endian::native == std::endian::little, "the spool keeps little-endian values");

namespace {

// Statements of one use; finalized whatever happens.
class Statement {
  public:
    // When this throws, the destructor does not run. Nothing leaks, because SQLite sets the
    // statement to null when preparing fails.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw SpoolError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() { return st_; }
    // SQLITE_ROW or SQLITE_DONE; anything else throws.
    int Step() {
        const int rc = sqlite3_step(st_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SpoolError(sqlite3_errmsg(db_));
        return rc;
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// The width in the file is the size of T, with no padding and no type mark. The integer fields
// therefore name their type explicitly at the call.
template <class T> void Put(std::string& out, T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

// The length goes first, as four bytes: "abc" takes 4 + 3 = 7 bytes. Text may thus contain any
// byte, zero included.
void PutText(std::string& out, const std::string& s) {
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// The prefix counts numbers, not bytes: two reals take 4 + 16 = 20 bytes.
void PutReals(std::string& out, const std::vector<double>& v) {
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(v.size()));
    for (const double d : v)
        Put(out, d);
}

class Reader {
  public:
    // Holds a reference, so the string must outlive the reader. A failed read sets bad_, which is
    // never cleared; the caller can read all fields in a row and ask Good once at the end.
    explicit Reader(const std::string& bytes) : s_(bytes) {}
    template <class T> T Get() {
        T v{};
        // at_ never passes the end, so this subtraction cannot wrap below zero.
        if (s_.size() - at_ < sizeof(T)) {
            bad_ = true;
            return v;
        }
        std::memcpy(&v, s_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }
    std::string Text() {
        const auto n = Get<std::uint32_t>();
        if (bad_ || s_.size() - at_ < n) {
            bad_ = true;
            return {};
        }
        std::string t = s_.substr(at_, n);
        at_ += n;
        return t;
    }
    std::vector<double> Reals() {
        const auto n = Get<std::uint32_t>();
        // Dividing what is left avoids multiplying a count that may be damaged, and refuses it
        // before memory is reserved. With 20 bytes left there is room for 2 reals, so a count of 3
        // fails.
        if (bad_ || (s_.size() - at_) / sizeof(double) < n) {
            bad_ = true;
            return {};
        }
        std::vector<double> v(n);
        for (auto& d : v)
            d = Get<double>();
        return v;
    }
    // Bytes left over count as damage too, so a blob with more fields than UnpackEntry reads is
    // refused.
    bool Good() const { return !bad_ && at_ == s_.size(); }

  private:
    const std::string& s_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

constexpr std::uint32_t kMagic = 0x31505348; // "HSP1"

} // namespace

// The order of these calls is the format. A field added, moved or resized here needs the same
// change in UnpackEntry, and blobs already on disk keep the layout they were written with.
std::string PackEntry(const journal::Entry& e) {
    std::string out;
    Put(out, kMagic);
    Put<std::int64_t>(out, e.timeMs);
    Put<std::uint8_t>(out, e.kind == journal::Kind::Reference ? 1 : 0);
    PutText(out, e.colony);
    Put<std::uint8_t>(out, e.colonyNumber ? 1 : 0);
    // Written even when there is no number, so that the fields after it stay in step. The flag
    // before it tells an absent number from a real 0.
    Put<std::int32_t>(out, e.colonyNumber.value_or(0));
    PutText(out, e.source);
    Put(out, e.sampleRate);
    Put(out, e.hzPerBin);
    Put<std::int32_t>(out, e.sampleDelay);
    Put<std::int32_t>(out, e.smoothWidth);
    Put(out, e.outputGain);
    Put(out, e.inputSensitivity);
    Put<std::int32_t>(out, e.frames);
    PutReals(out, e.magnitudes);
    PutReals(out, e.fitCoefficients);
    PutReals(out, e.maximaHz);
    Put(out, e.levelMinVolts);
    Put(out, e.levelMaxVolts);
    return out;
}

std::optional<journal::Entry> UnpackEntry(const std::string& bytes) {
    Reader r(bytes);
    if (r.Get<std::uint32_t>() != kMagic) return std::nullopt;
    journal::Entry e;
    e.timeMs = r.Get<std::int64_t>();
    // Any byte other than 1 reads as a recording; it does not make the entry unreadable.
    e.kind = r.Get<std::uint8_t>() == 1 ? journal::Kind::Reference : journal::Kind::Recording;
    e.colony = r.Text();
    const bool numbered = r.Get<std::uint8_t>() == 1;
    const auto number = r.Get<std::int32_t>();
    if (numbered) e.colonyNumber = number;
    e.source = r.Text();
    e.sampleRate = r.Get<double>();
    e.hzPerBin = r.Get<double>();
    e.sampleDelay = r.Get<std::int32_t>();
    e.smoothWidth = r.Get<std::int32_t>();
    e.outputGain = r.Get<double>();
    e.inputSensitivity = r.Get<double>();
    e.frames = r.Get<std::int32_t>();
    e.magnitudes = r.Reals();
    e.fitCoefficients = r.Reals();
    e.maximaHz = r.Reals();
    e.levelMinVolts = r.Get<double>();
    e.levelMaxVolts = r.Get<double>();
    if (!r.Good()) return std::nullopt;
    return e;
}

// The names count from 1 but the first carries no number: slot 0 has none, and slot 1 gives
// journal-spool-2.sqlite.
std::string Spool::FileName(int slot) {
    return slot == 0 ? "journal-spool.sqlite"
                     : "journal-spool-" + std::to_string(slot + 1) + ".sqlite";
}

Spool::Spool(const std::string& dir) {
    std::string why = "every spool file is held by another program";
    for (int slot = 0; slot < kSlots && !db_; ++slot) {
        const std::string path = dir + "/" + FileName(slot);
        sqlite3* db = nullptr;
        int rc =
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The lock is taken by the first write and kept until the file is
        // closed: one writer a file, whoever else tries is told at once.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db,
                              "PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=FULL; "
                              "BEGIN EXCLUSIVE; CREATE TABLE IF NOT EXISTS spool (id INTEGER "
                              "PRIMARY KEY AUTOINCREMENT, journal TEXT NOT NULL, entry BLOB NOT "
                              "NULL); COMMIT",
                              nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            db_ = db;
            path_ = path;
            break;
        }
        // SQLite keeps the primary code in the low byte: the extended code 261, a form of busy,
        // gives 5, which is SQLITE_BUSY.
        const int primary = rc & 0xFF;
        // The message belongs to the connection and must be copied before the close. A failed open
        // usually still leaves a handle, which has to be closed as well.
        why = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        // Held by another program: the next file. Anything else (a folder
        // that may not be written) would fail for every file alike.
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) break;
    }
    if (!db_) throw SpoolError(why);
    // Slots before and after our own are looked at. The existence test matters because ATTACH on
    // this connection would create a missing file.
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string other = dir + "/" + FileName(slot);
        if (other != path_ && ::access(other.c_str(), F_OK) == 0) adopt(other);
    }
}

Spool::~Spool() {
    sqlite3_close(db_);
}

// The rows of a spool file nobody holds (a program that ended) come over in
// one transaction, after ours and in their order; a file that is held is
// left to its program.
void Spool::adopt(const std::string& other) {
    {
        Statement attach(db_, "ATTACH DATABASE ? AS other");
        sqlite3_bind_text(attach.get(), 1, other.c_str(), -1, SQLITE_TRANSIENT);
        // Stepped directly, not through Step, so that a file that cannot be attached is passed
        // over and does not stop the constructor.
        if (sqlite3_step(attach.get()) != SQLITE_DONE) return;
    }
    // An exclusive transaction locks the attached file along with ours, so this fails while
    // another program holds that file.
    const bool taken = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (taken) {
        bool ok = true;
        {
            // A file may exist without the table, when its program ended before creating it. There
            // is then nothing to move, and the transaction commits empty.
            Statement has(db_, "SELECT count(*) FROM other.sqlite_master WHERE name = 'spool'");
            ok = sqlite3_step(has.get()) == SQLITE_ROW;
            // The ids are not copied: the rows get new ones from our table. Copy and delete share
            // the transaction, so an entry is not left in both files or in neither.
            if (ok && sqlite3_column_int(has.get(), 0) > 0)
                ok = sqlite3_exec(db_,
                                  "INSERT INTO main.spool (journal, entry) SELECT journal, entry "
                                  "FROM other.spool ORDER BY id; DELETE FROM other.spool",
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Detaching closes the other file, which lets go of its lock and frees the name for the next
    // slot.
    sqlite3_exec(db_, "DETACH DATABASE other", nullptr, nullptr, nullptr);
}

// The insert is a transaction of its own, and with synchronous=FULL it has been flushed to disk
// when Step returns. AUTOINCREMENT does not reuse the ids of removed rows, so ids keep rising.
std::int64_t Spool::Add(const std::string& journalKey, const journal::Entry& entry) {
    const std::string bytes = PackEntry(entry);
    Statement insert(db_, "INSERT INTO spool (journal, entry) VALUES (?, ?)");
    sqlite3_bind_text(insert.get(), 1, journalKey.c_str(), static_cast<int>(journalKey.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert.get(), 2, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    insert.Step();
    return sqlite3_last_insert_rowid(db_);
}

// Removing an id that is no longer there deletes nothing and does not throw.
void Spool::Remove(std::int64_t row) {
    Statement remove(db_, "DELETE FROM spool WHERE id = ?");
    sqlite3_bind_int64(remove.get(), 1, row);
    remove.Step();
}

std::vector<Spool::Row> Spool::Rows(const std::string& journalKey, std::size_t limit) {
    std::vector<Row> rows;
    // Ids of damaged rows are gathered here and deleted after the query is finalized, so the table
    // does not change under the running select. They count towards the limit, so fewer entries
    // than that can come back while more wait.
    std::vector<std::int64_t> unreadable;
    {
        Statement select(db_, "SELECT id, entry FROM spool WHERE journal = ? ORDER BY id LIMIT ?");
        sqlite3_bind_text(select.get(), 1, journalKey.c_str(), static_cast<int>(journalKey.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(select.get(), 2, static_cast<sqlite3_int64>(limit));
        while (select.Step() == SQLITE_ROW) {
            // SQLite returns null for a blob of length zero, and a string cannot be built from a
            // null pointer.
            const auto* data = static_cast<const char*>(sqlite3_column_blob(select.get(), 1));
            const std::string bytes(
                data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 1)));
            const std::int64_t id = sqlite3_column_int64(select.get(), 0);
            // A row that does not read back (a damaged file) is dropped, never retried forever.
            if (auto e = UnpackEntry(bytes))
                rows.push_back({id, std::move(*e)});
            else
                unreadable.push_back(id);
        }
    }
    for (const std::int64_t id : unreadable)
        Remove(id);
    return rows;
}

} // namespace journaling
