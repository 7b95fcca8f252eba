/*
 * Follows one colony's recordings in the journal on a detached worker thread and reports slow
 * events as they start and end. EntryWritten() only raises a flag; run() picks it up and calls
 * step(), which feeds new entries to the detector and passes each change through changed() to the
 * store and then to tell(). The mutex is released while step() works, so callers don't wait for
 * the journal. The destructor raises stop and waits a limited time for done.
 */
#include "commands/monitor_events.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "commands/event_hook.h"
#include "events/journal_store.h"
#include "events/slow_detector.h"
#include "journal/journal.h"
#include "journaltext/journal_text.h"

namespace commands {

// The context spelled out: lupdate does not see a tr() class's name from
// inside State's functions.
namespace {

// Nineteen characters is the length of a date and time down to the second, as in
// YYYY-MM-DDTHH:MM:SS; the Z goes back on after the cut.
std::string Second(std::int64_t ms) {
    return journal::FormatTime(ms).substr(0, 19) + "Z";
}

} // namespace

// The mutex guards stop, pending and done. Everything else belongs to the worker once it runs, so
// step() and tell() use it without the lock.
struct EventWatch::State {
    EventWatchOptions options;
    std::function<void(const std::string&)> say, warn;
    std::mutex mutex;
    std::condition_variable wake;
    // pending starts true so that the first pass loads the history without waiting for an entry.
    bool stop = false, pending = true, done = false;
    std::condition_variable finished;

    std::unique_ptr<journal::Journal> journal;
    std::optional<events::Detector> detector;
    std::optional<events::EventStore> store;
    std::map<std::int64_t, bool> open; // by the detector's serial: started and not ended
    // Highest entry id seen; it survives a reopening of the journal and only grows.
    std::int64_t lastId = 0;
    std::string lastProblem;
    std::vector<pid_t> children;

    void tell(const journal::Event& e, bool starts) {
        const QString colony = QString::fromStdString(e.colony);
        const QString kind = QString::fromLatin1(journal::EventKindName(e.kind));
        if (starts)
            say(Second(e.startMs) + "  " +
                QCoreApplication::translate(
                    "MonitorEvents",
                    "včelstvo %1  událost %2 začíná: %3 (%4, %5 dB, obvykle %6 dB)")
                    .arg(colony, kind, QString::fromStdString(e.explanation),
                         QString::fromStdString(e.feature))
                    .arg(e.levelDb, 0, 'f', 1)
                    .arg(e.baselineDb, 0, 'f', 1)
                    .toStdString());
        else
            say(Second(e.endMs) + "  " +
                QCoreApplication::translate("MonitorEvents",
                                            "včelstvo %1  událost %2 skončila (od %3)")
                    .arg(colony, kind, QString::fromStdString(Second(e.startMs)))
                    .toStdString());
        if (options.onEvent.empty()) return;
        std::string why;
        const pid_t pid = SpawnOnEvent(options.onEvent, e, starts, &why);
        if (pid > 0)
            children.push_back(pid);
        else
            warn(QCoreApplication::translate("MonitorEvents", "--on-event: %1 nelze spustit (%2)")
                     .arg(QString::fromStdString(options.onEvent), QString::fromStdString(why))
                     .toStdString());
    }

    // Stores first, so a change that fails to store throws before it is told. A serial not seen
    // before reads as false: its first open change tells a start, further open ones are silent,
    // and Ended tells the end only if a start was noted.
    void changed(const events::Change& c) {
        const journal::Event e = store->Apply(c);
        bool& isOpen = open[c.event.serial];
        if (c.what == events::Change::What::Ended) {
            if (isOpen) tell(e, false);
            isOpen = false;
        } else if (!isOpen && c.event.open) {
            tell(e, true); // raised, or ended and come back
            isOpen = true;
        }
    }

    // The colony's recent history once, then what the journal gained since.
    void step() {
        if (!journal) {
            journal = journal::Journal::Open(options.location);
            events::DetectorOptions detection;
            detection.bands = events::JournalBands(*journal);
            detector.emplace(detection);
            store.emplace(*journal, options.colony);
            open.clear();
            journal::Query q;
            q.colonies = {options.colony};
            q.kind = journal::Kind::Recording;
            q.fromMs = journal::NowMs() - options.historyMs;
            // The changes Add() returns are dropped here: past events are not told one by one,
            // only what is still open afterwards matters.
            for (const journal::Entry& e : journal->Entries(q)) {
                detector->Add(e);
                lastId = std::max(lastId, e.id);
            }
            // What lasts at the end of the history goes on; what the journal
            // does not hold yet starts now.
            for (const events::Event& ev : detector->Events()) {
                if (!ev.open) continue;
                journal::Event stored;
                if (store->Resume(ev, &stored)) tell(stored, true);
                // Marked open whether or not it was told, so that its end will be told.
                open[ev.serial] = true;
            }
        }
        // Also runs right after the history is loaded, which picks up entries written in the
        // meantime.
        journal::Query q;
        q.colonies = {options.colony};
        q.kind = journal::Kind::Recording;
        q.afterId = lastId;
        for (const journal::Entry& e : journal->Entries(q)) {
            lastId = std::max(lastId, e.id);
            for (const events::Change& c : detector->Add(e))
                changed(c);
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (pending) {
                // Cleared before unlocking: an entry announced during step() raises it again and
                // gets another pass.
                pending = false;
                lock.unlock();
                try {
                    step();
                    lastProblem.clear();
                } catch (const std::exception& e) {
                    // Told once; the journal is opened anew at the next entry.
                    const std::string why = journaltext::ErrorText(e).toStdString();
                    // The same text in a row warns once: failures A, A, B give two warnings. A
                    // pass that succeeds clears the memory, so A would be told again.
                    if (why != lastProblem)
                        warn(
                            QCoreApplication::translate("MonitorEvents", "události nelze určit: %1")
                                .arg(QString::fromStdString(why))
                                .toStdString());
                    lastProblem = why;
                    // An empty journal pointer is what makes the next step() rebuild the detector,
                    // the store and the open marks from history.
                    journal.reset();
                    store.reset();
                }
                lock.lock();
            }
            ReapFinished(children);
            // The timeout reaps finished programs even when no entry comes, and bounds the delay
            // of a notification sent while step() was running.
            wake.wait_for(lock, std::chrono::milliseconds(500));
        }
        ReapFinished(children);
        done = true;
        finished.notify_all();
    }
};

EventWatch::EventWatch(EventWatchOptions options, std::function<void(const std::string&)> say,
                       std::function<void(const std::string&)> warn)
    : state_(std::make_shared<State>()) {
    // Set without the lock, which holds only because the thread starts last.
    state_->options = std::move(options);
    state_->say = std::move(say);
    state_->warn = std::move(warn);
    // The thread holds the state: should the journal hang at the end, it is
    // left behind with what it needs.
    std::thread([s = state_] { s->run(); }).detach();
}

// stop is checked between passes, so a running step() is not interrupted. Waiting releases the
// mutex, which the worker needs to set done. After 5 s the worker may still be running and calling
// say or warn.
EventWatch::~EventWatch() {
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
    state_->finished.wait_for(lock, std::chrono::seconds(5), [&] { return state_->done; });
}

// Several calls before a pass merge into one, since step() reads everything after lastId.
void EventWatch::EntryWritten() {
    std::lock_guard lock(state_->mutex);
    state_->pending = true;
    state_->wake.notify_all();
}

} // namespace commands
