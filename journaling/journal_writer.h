// A journal written on a thread of its own: whoever posts an entry never waits
// on the journal (a database server that does not answer, a slow disk). The
// entries are written one transaction each, in the order they were posted.
// Qt-free; the window and the monitor hand its results on as they need.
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
    enum class OnFailure {
        Stop,   // nothing more is written after a failure (the window)
        Reopen, // the journal is closed; the next request opens it again (the monitor)
    };
    // What became of one request (an entry, or only opening the journal).
    struct Result {
        std::uint64_t ticket = 0;
        bool written = false;                // an entry went in, or the journal is open
        std::optional<journal::Error> error; // why not; empty when dropped after an earlier failure
        std::string description;             // the journal as messages show it (no password)
    };

    // `done` is called on the writer's thread after each request, never after
    // Finish has returned. It must not block.
    JournalWriter(std::string location, OnFailure policy, std::function<void(const Result&)> done);
    // Finish(0) when not finished yet.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Queues the entry (never waits on the journal) and returns its ticket.
    std::uint64_t Post(journal::Entry entry);
    // Queues an opening of the journal (nothing written), for an early word.
    std::uint64_t PostOpen();

    // Waits at most `wait` until every request posted so far is done.
    bool WaitIdle(std::chrono::milliseconds wait);

    // Waits at most `wait` for what is queued, then stops the thread; one that
    // is still held by the journal is left to end on its own. Returns how many
    // posted entries were not written (failed, dropped or still waiting).
    std::size_t Finish(std::chrono::milliseconds wait);

    // The journal as messages show it (no password).
    const std::string& Description() const { return description_; }

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::string description_;
    bool finished_ = false;
};

} // namespace journaling
