// A journal written on threads of its own: whoever posts an entry never waits
// on the journal (a database server that does not answer, a slow disk).
//
// Every entry posted is first kept in the spool (journaling/spool.h, a file of
// the data folder) and then written to the journal, one transaction each, in
// the order posted; once written it leaves the spool. A journal that fails is
// tried again after a pause that grows from `firstRetry` to `longestRetry`,
// and meanwhile the entries wait in the spool, which a kill does not lose:
// the next writer on the same journal and folder writes them first.
//
// Written once each: an entry whose write failed, or that a writer found kept
// by an earlier run, may have reached the journal all the same (the
// acknowledgement lost, or a kill between the journal's commit and the
// spool's). Before such an entry is written again the journal is asked for
// one equal to it in every field, and when there is one it is not written.
//
// Qt-free; the window and the monitor hand its events on as they need.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "journal/journal.h"

namespace journaling {

class JournalWriter {
  public:
    struct Options {
        std::string spoolDir; // the data folder; empty: entries wait in memory only
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60000};
        std::size_t limit = 2000; // entries waiting at most; more are not kept
        bool openAtStart = false; // open the journal (and write what waits) at once
        std::chrono::milliseconds stallAfter{5000};
    };

    // What became of an entry, or of the journal.
    struct Event {
        enum class Kind {
            Kept,         // the entry `ticket` waits for the journal (in the spool, or
                          // in memory when `spoolProblem` is set)
            Written,      // the entry `ticket` is in the journal (0: one an earlier run kept)
            Lost,         // the entry `ticket` is not kept: too many wait, or the journal
                          // refuses it (`error`)
            Failing,      // the journal failed (`error`); told at the first failure of
                          // an outage and once for each other reason in it
            Stalled,      // the journal has not answered for `stallAfter`; told once an outage
            CaughtUp,     // nothing waits any more after an outage (or after entries an
                          // earlier run kept): `attempts` failed tries since `sinceMs`,
                          // `caughtUp` entries written that had waited
            SpoolFailing, // the spool cannot be used (`spoolProblem`): entries wait
                          // in memory and a kill loses them; told once
            Full,         // `limit` entries wait: newer ones are lost; told once an outage
        };
        Kind kind = Kind::Kept;
        std::uint64_t ticket = 0;
        std::optional<journal::Error> error;
        std::string spoolProblem;
        std::size_t waiting = 0; // entries waiting for the journal after this
        std::size_t attempts = 0;
        std::size_t caughtUp = 0;
        std::int64_t sinceMs = 0;
        bool outage = false; // CaughtUp: after a failure (else only earlier entries)
        std::string spool;   // the spool's file (empty when none is open)
    };

    // `events` is called on the writer's threads, one call at a time, never
    // after Finish has returned. It must not block.
    JournalWriter(std::string location, Options options, std::function<void(const Event&)> events);
    // Finish(0) when not finished yet.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Queues the entry (never waits on the journal) and returns its ticket.
    std::uint64_t Post(journal::Entry entry);

    // Waits at most `wait` until every entry posted so far (and every one an
    // earlier run kept) is written.
    bool WaitIdle(std::chrono::milliseconds wait);

    struct Left {
        std::size_t kept = 0; // waiting in the spool: a later run writes them
        std::size_t lost = 0; // in memory only, or not kept at all
    };
    // Tries the journal once more at once, waits at most `wait` for what
    // waits, then stops the threads; one that
    // is still held by the journal is left to end on its own.
    Left Finish(std::chrono::milliseconds wait);

    // The journal as messages show it (no password).
    const std::string& Description() const { return description_; }
    // The spool's file, empty when none could be opened (yet).
    std::string SpoolPath() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::string description_;
    bool finished_ = false;
};

} // namespace journaling
