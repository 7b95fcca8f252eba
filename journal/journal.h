// The colony journal: every recording the analyser makes, kept with the
// settings it was made at, in an SQLite file or a shared PostgreSQL database.
//
// Using it:
//
//     auto j = journal::Journal::Open(journal::DefaultLocation(appDir));
//     journal::Entry e;            // fill in every field (see Entry)
//     std::int64_t id = j->Append(e);
//     for (const auto& c : j->Colonies()) ...;          // the colony list
//     journal::Query q;
//     q.colonies = {"7"};
//     q.fromMs = ...; q.toMs = ...;                     // a time range
//     for (const auto& e : j->Entries(q)) ...;           // oldest first
//     q.afterId = lastSeenId;                            // follow a growing journal
//     journal::Event ev;            // a colony event (journal/events.h)
//     ev.id = j->AddEvent(ev);                          // stored once when it begins,
//     j->UpdateEvent(ev);                               // extended while it lasts
//     j->Events({.colonies = {"7"}});                   // oldest first
//
// Locations: a path to an SQLite file, a regular one (created with its
// schema when missing, unless opened read-only; one that is there is checked
// before anything in it changes), an SQLite URI ("file:PATH?mode=ro"), or a
// PostgreSQL URL ("postgresql://user@host/db", also "postgres://"; libpq's
// conventions, so ~/.pgpass, PGPASSWORD, PGHOST... apply). The schema is
// created on first use. Neither Describe() nor any error message ever shows a
// password.
//
// Every failure throws journal::Error with its parts (what was being done,
// what was found, the journal named without a password, SQLite's or libpq's
// detail); the sentence for the user is made of them in the program's
// language (journaltext). Nothing in here writes to stdout or stderr.
//
// Threads: one Journal object belongs to one thread at a time. Several
// Journal objects (in one process or in several) may use the same journal at
// once: a window reading while monitors write, two monitors writing. SQLite
// journals run in WAL mode, so readers never wait for the writer; other
// programs may read the file meanwhile, and whatever else this process opens
// and closes never drops SQLite's locks (see sqlite_locks.h). Opened
// read-only, a journal whose folder cannot be written is read all the same.
//
// Durability: Append writes one entry in one transaction and returns when it
// is on disk. A crash or a kill during Append loses at most that entry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/events.h"
#include "numerics/bins.h"

namespace journal {

// The spectrum bins an entry keeps: 10 to 512, as the live spectrum and the
// recording use them. magnitudes[k] is bin kFirstBin + k.
using Fourier::kFirstBin;
using Fourier::kLastBin;
inline constexpr std::int32_t kBinCount = kLastBin - kFirstBin + 1; // 503

// The schema version this build writes. Journals of older versions are
// migrated when opened read-write; newer ones are refused untouched.
// Version 2 keeps the magnitudes as binary32, compressed (journal/magnitudes.h);
// version 3 adds the colony events and the detection's bands (journal/events.h).
inline constexpr std::int32_t kSchemaVersion = 3;

// What made an entry.
enum class Kind {
    Recording, // a completed recording ("Záznam", or the monitor)
    Reference, // "Uložit záznam": the last live frame, stored as a reference
};

// One journal entry. Reals are stored losslessly (IEEE binary64, bit for
// bit), except the magnitudes: those come back as StoredMagnitude gives them.
struct Entry {
    std::int64_t id = 0;     // set by the journal; ascending in commit order
    std::int64_t timeMs = 0; // when it completed, ms since 1970-01-01 00:00 UTC
    Kind kind = Kind::Recording;

    std::string colony;                       // Edit3's text, as typed (UTF-8)
    std::optional<std::int32_t> colonyNumber; // when that text is a number 1..200
    std::string
        source; // what fed the port: "hive:1", "tone:440", "wav:/x.wav", "serial:/dev/ttyUSB0", ...

    double sampleRate = 0.0; // measured samples per second; 0 when not measured
    double hzPerBin = 0.0;   // HzPerBin at the time
    std::int32_t sampleDelay = 0;
    std::int32_t smoothWidth = 0;
    double outputGain = 0.0;
    double inputSensitivity = 0.0;
    std::int32_t frames = 0; // frames averaged (RecordSeconds; 1 for a reference)

    // CAbs of bins 10..512 averaged over the frames, before OutputGain and any
    // rounding, so entries made at different gains compare. kBinCount values,
    // kept to binary32 precision (StoredMagnitude).
    std::vector<double> magnitudes;
    // The fit's coefficients c0..c8 (c8 is 0: the curve is of degree 7);
    // empty for a reference entry.
    std::vector<double> fitCoefficients;
    // The labelled maxima in Hz, in the order they were labelled (for a
    // recording: along the curve; for a reference: peak 1, 2, 3 as found).
    std::vector<double> maximaHz;
    // The lowest and highest input level seen during the capture, in volts.
    double levelMinVolts = 0.0;
    double levelMaxVolts = 0.0;

    // Frequency of magnitudes[k] in Hz at this entry's scale.
    double FrequencyOf(std::size_t k) const {
        return static_cast<double>(kFirstBin + static_cast<std::int32_t>(k)) * hzPerBin;
    }
    bool operator==(const Entry&) const = default;
};

// One colony as the journal knows it.
struct ColonySummary {
    std::string colony;
    std::optional<std::int32_t> colonyNumber; // of its latest entry
    std::int64_t entryCount = 0;
    std::int64_t firstMs = 0; // time of the oldest entry
    std::int64_t lastMs = 0;  // time of the newest entry
    bool operator==(const ColonySummary&) const = default;
};

// Which entries to read. Every condition given must hold.
struct Query {
    std::vector<std::string> colonies;  // empty: every colony
    std::optional<std::int64_t> fromMs; // timeMs >= fromMs
    std::optional<std::int64_t> toMs;   // timeMs < toMs
    std::int64_t afterId = 0;           // id > afterId: only entries newer than one seen
    std::optional<Kind> kind;           // only recordings or only references
    bool withMagnitudes = true;         // false: magnitudes left empty (faster lists)
    // Only what a time axis or a heat map needs: id, time, kind, colony,
    // sample rate and HzPerBin (and the magnitudes with withMagnitudes);
    // everything else left as a default Entry has it.
    bool headsOnly = false;
    std::int64_t limit = 0; // at most this many (0: no limit), oldest first
};

// A failure, by its parts: what was being done, what was found, the journal
// and the detail. The sentences a user reads are made of them elsewhere, in
// the program's language (journaltext::ErrorText); what() only names the
// parts ("journal open /data/journal.sqlite: newer-schema 7"), for a log or a
// test, except for a message of its own, which it is.
class Error : public std::runtime_error {
  public:
    enum class Reason {
        Other,
        NotFound,     // no journal there (read-only open of a missing file)
        NewerVersion, // written by a newer version of the program; left untouched
        Damaged,      // not a journal or its file is damaged; left untouched
        ReadOnly,     // cannot be written (permissions, read-only medium, mode=ro)
        DiskFull,     // no room left to write
        Busy,         // another program held it locked too long
        Connection,   // the database server cannot be reached or refused the login
    };
    // What was being done.
    enum class Action { Open, Create, Update, Read, Write, Connect };
    // What this program found, beyond what SQLite, libpq or the system said.
    enum class Fact {
        None,            // the detail says it
        NoLocation,      // no journal was named
        NoJournal,       // there is no journal there
        Directory,       // the location is a directory
        ForeignDatabase, // an SQLite database, but no journal of ours
        NoSchemaVersion, // a journal without its schema version
        NewerSchema,     // number(): the schema version found
        DamagedFile,     // the detail says what; the file is left as it is
        DamagedEntry,    // number(): the entry's id
        UnknownKind,     // an entry of a kind this version does not know
        OpenedReadOnly,  // a write to a journal opened read-only
        DiskMayBeFull,   // a write the system refused on a local file
        BadMagnitudes,   // an entry to write without the 503 magnitudes
        BadFit,          // ... without the 9 fit coefficients
        EmptyColony,     // ... without a colony
        NotAFile,        // the location is a device, a FIFO or a socket, no regular file
        UnreadableUrl,   // a PostgreSQL URL with '@' or '/' in its user part, not percent-encoded
        UnknownUrl,      // a URL of a kind no journal is kept at
        ForeignLink,     // detail(): a symbolic link another user made in a shared folder
        NoSuchEvent,     // number(): the id of an event to update that the journal has not
        BadEvent,        // an event to write without a colony, or ending before it starts
        BadBand,         // a band without a name, named twice, or not below its high end
        NoLibPq,         // detail(): why PostgreSQL's client library cannot be loaded
        OldLibPq,        // detail(): the function PostgreSQL's client library lacks
    };
    Error(Reason reason, Action action, Fact fact, std::string where, std::string detail = {},
          std::int64_t number = 0);
    // A message of its own (the parts: Action::Open, Fact::None, detail = message).
    Error(Reason reason, const std::string& message);

    Reason reason() const { return reason_; }
    Action action() const { return action_; }
    Fact fact() const { return fact_; }
    // The journal as messages show it (never a password); empty when none was named.
    const std::string& where() const { return where_; }
    // What SQLite, libpq or the system said, as they said it.
    const std::string& detail() const { return detail_; }
    std::int64_t number() const { return number_; }

  private:
    Reason reason_;
    Action action_ = Action::Open;
    Fact fact_ = Fact::None;
    std::string where_;
    std::string detail_;
    std::int64_t number_ = 0;
};

enum class OpenMode {
    ReadWrite, // created (with its schema) when missing; migrated when older
    ReadOnly,  // never created nor changed; an older schema is read as it is
};

class Journal {
  public:
    virtual ~Journal() = default;

    // Opens the journal at `location` (see the top of this file). Throws Error.
    static std::unique_ptr<Journal> Open(const std::string& location,
                                         OpenMode mode = OpenMode::ReadWrite);

    // Writes one entry in one transaction (entry.id is ignored) and returns
    // the id it got. Throws Error (ReadOnly, DiskFull, Busy, ...); the
    // journal then holds everything it held before.
    virtual std::int64_t Append(const Entry& entry) = 0;

    // Writes all of them in one transaction (an import, a generated test
    // journal): all or none. Returns the id of the last.
    virtual std::int64_t AppendAll(const std::vector<Entry>& entries) = 0;

    // Every colony with its number of entries and its first and last time,
    // ordered by colony number (those without one last, by text).
    virtual std::vector<ColonySummary> Colonies() = 0;

    // The entries the query selects, oldest first (by time, then id).
    std::vector<Entry> Entries(const Query& query);
    // The same, one at a time, without holding them all (large exports).
    // An exception thrown by `visit` ends the reading and is passed on.
    virtual void ForEach(const Query& query, const std::function<void(const Entry&)>& visit) = 0;

    // The largest id in the journal (0 when empty): remember it, then ask
    // for Query::afterId = it to get only what was appended since.
    virtual std::int64_t LastId() = 0;

    // Checks the journal's storage ("ok" or what is wrong). Slow on a large
    // SQLite file: it reads all of it.
    virtual std::string CheckIntegrity() = 0;

    // The schema version found in the journal.
    virtual std::int32_t SchemaVersion() = 0;

    // Colony events (journal/events.h). Each write is one transaction and
    // throws Error as Append does. A journal of an older schema opened
    // read-only has no events and no bands: it reads as having none.

    // Stores a new event (event.id is ignored) and returns its id.
    virtual std::int64_t AddEvent(const Event& event) = 0;
    // Rewrites the event event.id with every field of `event` (an event
    // extended: its end, levels, explanation, entries; closed: open false).
    // Throws Error (NoSuchEvent) when the journal has no such event.
    virtual void UpdateEvent(const Event& event) = 0;
    // The colony's open event of that kind (the latest, should there be several).
    virtual std::optional<Event> OpenEvent(const std::string& colony, EventKind kind) = 0;
    // The events the query selects, oldest first (by start, then id).
    virtual std::vector<Event> Events(const EventQuery& query) = 0;
    // Removes every event Events(which) lists and stores `events` instead,
    // in one transaction: a re-detection is all there or not at all.
    // Returns the new events' ids, in their order.
    virtual std::vector<std::int64_t> ReplaceEvents(const EventQuery& which,
                                                    const std::vector<Event>& events) = 0;

    // The detection's bands: each of `defaults` as the journal keeps it
    // under its name (the default itself when not kept), in the defaults'
    // order, then the bands kept under other names, by name.
    std::vector<Band> Bands(const std::vector<Band>& defaults);
    // The bands kept, by name.
    virtual std::vector<Band> StoredBands() = 0;
    // Keeps exactly these bands (names unique, not empty; low < high),
    // replacing those kept before, in one transaction.
    virtual void SetBands(const std::vector<Band>& bands) = 0;

    // The journal's location for messages: the file's path, or the
    // server and database without any password.
    virtual std::string Describe() const = 0;

    // Another connection to the same journal, read-only, for reading on
    // another thread at once (a heat map's entries read in slices of time);
    // nullptr where none is to be had cheaply (an SQLite journal read as a
    // snapshot, where its folder cannot be written). Call it on the thread
    // that uses this one.
    virtual std::unique_ptr<Journal> OpenReader() { return nullptr; }
};

// "journal.sqlite" in the given directory (AppDir).
std::string DefaultLocation(const std::string& appDir);

// A location as messages may show it: a PostgreSQL URL without its password
// (user@host:port/dbname), another URL with its password hidden, a file's
// name as it is.
std::string DescribeLocation(const std::string& location);

// True for a location that names a PostgreSQL database.
bool IsPostgresLocation(const std::string& location);

// True for SCHEME://... of a scheme no journal is kept at (not postgresql://,
// postgres:// nor an SQLite file: URI); Open refuses it.
bool IsUnknownUrl(const std::string& location);

// The colony number of Edit3's text: the decimal integer it is (leading
// spaces and a sign accepted, as the colony selector converts), when 1..200.
std::optional<std::int32_t> ColonyNumberOf(const std::string& colonyText);

// Times. Format: "2026-05-01T12:34:56.789Z" (UTC, milliseconds always).
std::string FormatTime(std::int64_t timeMs);
// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM:SS[.mmm]" with an
// optional "Z" (all UTC). nullopt when the text is none of these.
std::optional<std::int64_t> ParseTime(const std::string& text);
// The current time in ms since the epoch, UTC.
std::int64_t NowMs();

// A magnitude as the journal keeps it: rounded to the nearest IEEE binary32
// (ties to even), so within a relative 2^-24 (6e-8) of `value`; a value
// beyond binary32's range becomes infinite, as the rounding has it.
float MagnitudeAsFloat(double value);
inline double StoredMagnitude(double value) {
    return static_cast<double>(MagnitudeAsFloat(value));
}
// The entry as the journal gives it back: its magnitudes as stored.
Entry AsStored(Entry entry);

// "recording" / "reference".
const char* KindName(Kind kind);

} // namespace journal
