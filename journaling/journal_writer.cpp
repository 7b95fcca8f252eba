#include "journaling/journal_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "journaling/spool.h"

namespace journaling {

namespace {

using Clock = std::chrono::steady_clock;

// An entry the journal refuses for what it holds is never written, however
// often it is tried: it is dropped, not kept waiting in front of the others.
bool RefusedEntry(const journal::Error& e) {
    using F = journal::Error::Fact;
    return e.fact() == F::BadMagnitudes || e.fact() == F::BadFit || e.fact() == F::EmptyColony;
}

// Whether the journal already holds this very entry (a write whose
// acknowledgement was lost, or a kill before the spool forgot it), every
// field as the journal keeps it.
bool AlreadyThere(journal::Journal& j, const journal::Entry& e) {
    journal::Query q;
    q.colonies = {e.colony};
    q.fromMs = e.timeMs;
    q.toMs = e.timeMs + 1;
    q.kind = e.kind;
    const journal::Entry stored = journal::AsStored(e);
    for (journal::Entry found : j.Entries(q)) {
        found.id = stored.id;
        if (found == stored) return true;
    }
    return false;
}

} // namespace

// Shared with the threads, which may outlive the writer when the journal
// holds one (a connection that hangs) after Finish has given up waiting.
struct JournalWriter::State {
    struct Item {
        std::uint64_t ticket = 0;
        journal::Entry entry;
        std::int64_t row = 0;  // in the spool; 0 when in memory only
        bool doubtful = false; // may be in the journal already
    };
    std::mutex mutex;
    std::condition_variable wake; // the keeper: an entry posted, or the end
    std::condition_variable work; // the journal's thread: something waits, or the end
    std::condition_variable idle; // WaitIdle and Finish
    std::deque<std::pair<std::uint64_t, journal::Entry>> incoming;
    std::deque<Item> waiting;
    bool ready = false;   // the spool is open and what it kept is in `waiting`
    bool keeping = false; // the keeper holds an entry
    bool writing = false; // the journal's thread is at the journal
    Clock::time_point writingSince;
    bool openNow = false;  // open the journal though nothing waits
    bool stopping = false; // no more requests are taken
    std::size_t lost = 0;
    std::uint64_t nextTicket = 1;
    int running = 2;         // the keeper and the journal's thread
    std::uint64_t tries = 0; // the journal's thread's attempts so far
    bool lastFailed = false; // ... and whether the last one failed

    // The outage under way.
    bool failing = false;
    bool earlier = false; // entries kept by an earlier run wait
    bool stallTold = false;
    bool fullTold = false;
    std::set<std::string> toldReasons;
    std::size_t attempts = 0;
    std::size_t caughtUp = 0;
    std::int64_t sinceMs = 0;
    Clock::time_point retryAt;
    std::chrono::milliseconds pause{0};

    std::mutex spoolMutex;
    std::unique_ptr<Spool> spool;
    std::string spoolProblem; // why there is none, when one was asked for

    std::mutex eventMutex;
    bool abandoned = false; // Finish has returned: no more events

    std::string location;
    std::string key; // the journal's description, for the spool's rows
    Options options;
    std::function<void(const Event&)> events;

    void Emit(Event e) {
        {
            std::lock_guard spoolLock(spoolMutex);
            if (spool) e.spool = spool->Path();
        }
        std::lock_guard lock(eventMutex);
        if (!abandoned && events) events(e);
    }

    // A thread ends; the last one lets go of the spool, so that its file is
    // closed (and free for the next program) when Finish returns.
    void Exited() {
        std::lock_guard lock(mutex);
        if (--running == 0) {
            std::lock_guard spoolLock(spoolMutex);
            spool.reset();
        }
        idle.notify_all();
    }
    struct ExitGuard {
        State* s;
        ~ExitGuard() { s->Exited(); }
    };

    bool Idle() const { return incoming.empty() && !keeping && waiting.empty() && !writing; }

    // The spool, and what it kept for this journal, before anything is posted
    // (on the caller's thread: a local file that never waits on another program).
    void OpenSpool() {
        if (options.spoolDir.empty()) return;
        std::vector<Spool::Row> kept;
        {
            std::lock_guard spoolLock(spoolMutex);
            try {
                spool = std::make_unique<Spool>(options.spoolDir);
                kept = spool->Rows(key, options.limit);
            } catch (const SpoolError& e) {
                spool.reset();
                spoolProblem = e.what();
            }
        }
        for (auto& r : kept)
            waiting.push_back({0, std::move(r.entry), r.row, true});
        earlier = !waiting.empty();
    }

    // Each entry posted, into the spool and on to the journal's thread.
    void Keep() {
        ExitGuard guard{this};
        std::string problem = spoolProblem;
        if (!problem.empty()) {
            Event e;
            e.kind = Event::Kind::SpoolFailing;
            e.spoolProblem = problem;
            Emit(e);
        }
        std::unique_lock lock(mutex);
        bool spoolTold = !problem.empty();
        for (;;) {
            // A journal that holds the write this long is told as not answering.
            const bool stalled =
                writing && !stallTold && Clock::now() - writingSince >= options.stallAfter;
            if (stalled) {
                stallTold = true;
                if (!failing) {
                    failing = true;
                    sinceMs = journal::NowMs();
                    attempts = 0;
                }
                Event e;
                e.kind = Event::Kind::Stalled;
                e.waiting = waiting.size() + incoming.size();
                lock.unlock();
                Emit(e);
                lock.lock();
            }
            if (incoming.empty()) {
                if (stopping) return;
                wake.wait_for(lock, std::chrono::milliseconds(200));
                continue;
            }
            auto [ticket, entry] = std::move(incoming.front());
            incoming.pop_front();
            if (waiting.size() >= options.limit) {
                ++lost;
                const bool tellFull = !fullTold;
                fullTold = true;
                Event e;
                e.ticket = ticket;
                e.waiting = waiting.size();
                lock.unlock();
                if (tellFull) {
                    e.kind = Event::Kind::Full;
                    Emit(e);
                }
                e.kind = Event::Kind::Lost;
                Emit(e);
                lock.lock();
                idle.notify_all();
                continue;
            }
            keeping = true;
            const std::size_t ahead = waiting.size();
            lock.unlock();
            std::int64_t row = 0;
            {
                std::lock_guard spoolLock(spoolMutex);
                if (spool) {
                    try {
                        row = spool->Add(key, entry);
                        problem.clear();
                    } catch (const SpoolError& x) {
                        problem = x.what();
                    }
                }
            }
            if (!problem.empty() && !spoolTold) {
                spoolTold = true;
                Event e;
                e.kind = Event::Kind::SpoolFailing;
                e.spoolProblem = problem;
                Emit(e);
            }
            Event e;
            e.kind = Event::Kind::Kept;
            e.ticket = ticket;
            e.waiting = ahead + 1;
            if (row == 0) e.spoolProblem = problem.empty() ? "no spool" : problem;
            Emit(e);
            lock.lock();
            waiting.push_back({ticket, std::move(entry), row, false});
            keeping = false;
            work.notify_all();
            idle.notify_all();
        }
    }

    void Write() {
        ExitGuard guard{this};
        std::unique_ptr<journal::Journal> journal;
        std::unique_lock lock(mutex);
        work.wait(lock, [&] { return ready || stopping; });
        pause = options.firstRetry;
        for (;;) {
            if (stopping) return;
            if (waiting.empty() && !openNow) {
                work.wait(lock);
                continue;
            }
            if (failing && Clock::now() < retryAt) {
                work.wait_until(lock, retryAt);
                continue;
            }
            const bool haveItem = !waiting.empty();
            Item item;
            if (haveItem) item = waiting.front();
            writing = true;
            writingSince = Clock::now();
            lock.unlock();

            std::optional<journal::Error> error;
            try {
                if (!journal) journal = journal::Journal::Open(location);
                if (haveItem && !(item.doubtful && AlreadyThere(*journal, item.entry)))
                    journal->Append(item.entry);
            } catch (const journal::Error& e) {
                error = e;
            } catch (const std::exception& e) {
                error = journal::Error(journal::Error::Reason::Other, e.what());
            }
            if (error) journal.reset();
            const bool drop = error && haveItem && RefusedEntry(*error);
            // The journal has it (or never will): the spool lets go of it. A
            // kill just before this leaves it kept, and AlreadyThere finds it.
            if (haveItem && (!error || drop) && item.row != 0) {
                std::lock_guard spoolLock(spoolMutex);
                try {
                    spool->Remove(item.row);
                } catch (const SpoolError&) {
                }
            }

            lock.lock();
            writing = false;
            ++tries;
            lastFailed = error && !drop;
            std::vector<Event> tell;
            if (!error || drop) {
                if (haveItem) waiting.pop_front();
                Event e;
                e.ticket = item.ticket;
                e.waiting = waiting.size();
                if (drop) {
                    ++lost;
                    e.kind = Event::Kind::Lost;
                    e.error = error;
                } else {
                    openNow = false;
                    pause = options.firstRetry;
                    e.kind = Event::Kind::Written;
                    if (haveItem && (failing || earlier)) ++caughtUp;
                }
                if (haveItem) tell.push_back(e);
                if (!drop && waiting.empty() && (failing || earlier)) {
                    Event c;
                    c.kind = Event::Kind::CaughtUp;
                    c.attempts = attempts;
                    c.caughtUp = caughtUp;
                    c.sinceMs = sinceMs;
                    c.outage = failing;
                    tell.push_back(c);
                    failing = earlier = stallTold = fullTold = false;
                    toldReasons.clear();
                    attempts = caughtUp = 0;
                }
            } else {
                if (haveItem) waiting.front().doubtful = true;
                if (!failing) {
                    failing = true;
                    sinceMs = journal::NowMs();
                }
                ++attempts;
                if (toldReasons.insert(error->what()).second) {
                    Event e;
                    e.kind = Event::Kind::Failing;
                    e.error = error;
                    e.waiting = waiting.size() + incoming.size();
                    tell.push_back(e);
                }
                retryAt = Clock::now() + pause;
                pause = std::min(pause * 2, options.longestRetry);
            }
            lock.unlock();
            for (const auto& e : tell)
                Emit(e);
            lock.lock();
            idle.notify_all();
        }
    }
};

JournalWriter::JournalWriter(std::string location, Options options,
                             std::function<void(const Event&)> events)
    : state_(std::make_shared<State>()), description_(journal::DescribeLocation(location)) {
    state_->location = std::move(location);
    state_->key = description_;
    if (options.firstRetry < std::chrono::milliseconds(1))
        options.firstRetry = std::chrono::milliseconds(1);
    options.longestRetry = std::max(options.longestRetry, options.firstRetry);
    state_->options = std::move(options);
    state_->events = std::move(events);
    state_->OpenSpool();
    state_->openNow = state_->earlier || state_->options.openAtStart;
    state_->ready = true;
    std::thread([s = state_] { s->Keep(); }).detach();
    std::thread([s = state_] { s->Write(); }).detach();
}

JournalWriter::~JournalWriter() {
    if (!finished_) Finish(std::chrono::milliseconds(0));
}

std::uint64_t JournalWriter::Post(journal::Entry entry) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t ticket = state_->nextTicket++;
    if (state_->stopping) {
        ++state_->lost;
        return ticket;
    }
    state_->incoming.emplace_back(ticket, std::move(entry));
    state_->wake.notify_one();
    return ticket;
}

bool JournalWriter::WaitIdle(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, wait, [&] { return state_->ready && state_->Idle(); });
}

JournalWriter::Left JournalWriter::Finish(std::chrono::milliseconds wait) {
    finished_ = true;
    Left left;
    {
        std::unique_lock lock(state_->mutex);
        // What waits is tried once more now, not after the pause; when that
        // fails too, nothing is gained by waiting longer, once every entry
        // posted has reached the spool (the keeper never waits on the journal,
        // but a loaded machine may not have run it yet).
        state_->retryAt = Clock::now();
        state_->work.notify_all();
        state_->wake.notify_all();
        const std::uint64_t tries = state_->tries;
        state_->idle.wait_for(lock, wait, [&] {
            return (state_->ready && state_->Idle()) ||
                   (state_->lastFailed && state_->tries > tries && !state_->writing &&
                    state_->incoming.empty() && !state_->keeping);
        });
        left.lost = state_->lost + state_->incoming.size() + (state_->keeping ? 1 : 0);
        for (const auto& item : state_->waiting)
            ++(item.row != 0 ? left.kept : left.lost);
        state_->incoming.clear();
        state_->stopping = true;
        state_->wake.notify_all();
        state_->work.notify_all();
        // The threads end at once, unless the journal holds one.
        state_->idle.wait_for(lock, std::chrono::seconds(2), [&] {
            return state_->running == 0 || (state_->running == 1 && state_->writing);
        });
    }
    std::lock_guard lock(state_->eventMutex);
    state_->abandoned = true;
    return left;
}

std::string JournalWriter::SpoolPath() const {
    std::lock_guard lock(state_->spoolMutex);
    return state_->spool ? state_->spool->Path() : std::string();
}

} // namespace journaling
