#include "journaling/event_watch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "events/journal_store.h"
#include "events/slow_detector.h"
#include "journal/journal.h"

namespace journaling {

struct EventWatch::State {
    EventWatchOptions options;
    EventWatchListener listener;
    std::mutex mutex;
    std::condition_variable wake, finished;
    bool stop = false, finishing = false, done = false;
    std::set<std::string> pending; // colonies to look at

    struct Colony {
        std::optional<events::Detector> detector;
        std::optional<events::EventStore> store;
        std::map<std::int64_t, bool> open; // by the detector's serial: started, not ended
        std::int64_t lastId = 0;
    };
    std::unique_ptr<journal::Journal> journal;
    std::map<std::string, Colony> colonies;
    bool failing = false;

    void tell(const journal::Event& e, bool starts) {
        if (listener.changed) listener.changed(e, starts);
    }

    void changed(Colony& c, const events::Change& change) {
        const journal::Event e = c.store->Apply(change);
        bool& isOpen = c.open[change.event.serial];
        if (change.what == events::Change::What::Ended) {
            if (isOpen) tell(e, false);
            isOpen = false;
        } else if (!isOpen && change.event.open) {
            tell(e, true); // raised, or ended and come back
            isOpen = true;
        }
    }

    // The colony's recent history once, then what the journal gained since.
    void step(const std::string& name) {
        if (!journal) {
            journal = journal::Journal::Open(options.location);
            colonies.clear();
        }
        Colony& c = colonies[name];
        if (!c.detector) {
            events::DetectorOptions detection;
            detection.bands = events::JournalBands(*journal);
            c.detector.emplace(detection);
            c.store.emplace(*journal, name);
            journal::Query q;
            q.colonies = {name};
            q.kind = journal::Kind::Recording;
            q.fromMs = journal::NowMs() - options.historyMs;
            for (const journal::Entry& e : journal->Entries(q)) {
                c.detector->Add(e);
                c.lastId = std::max(c.lastId, e.id);
            }
            // What lasts at the end of the history goes on; what the journal
            // does not hold yet starts now.
            for (const events::Event& ev : c.detector->Events()) {
                if (!ev.open) continue;
                journal::Event stored;
                if (c.store->Resume(ev, &stored)) tell(stored, true);
                c.open[ev.serial] = true;
            }
        }
        journal::Query q;
        q.colonies = {name};
        q.kind = journal::Kind::Recording;
        q.afterId = c.lastId;
        for (const journal::Entry& e : journal->Entries(q)) {
            c.lastId = std::max(c.lastId, e.id);
            for (const events::Change& change : c.detector->Add(e))
                changed(c, change);
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (!pending.empty()) {
                const std::set<std::string> now = std::move(pending);
                pending.clear();
                lock.unlock();
                for (const std::string& name : now) {
                    try {
                        step(name);
                        failing = false;
                    } catch (const std::exception& e) {
                        // Told once; the journal is opened anew at the next entry. A
                        // journal that does not open is the writer's to tell.
                        if (journal && !failing && listener.failed) listener.failed(e);
                        failing = true;
                        journal.reset();
                        colonies.clear();
                    }
                }
                lock.lock();
                continue;
            }
            if (finishing) break;
            wake.wait_for(lock, std::chrono::milliseconds(500));
        }
        done = true;
        finished.notify_all();
    }
};

EventWatch::EventWatch(EventWatchOptions options, EventWatchListener listener)
    : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->listener = std::move(listener);
    // The thread holds the state: should the journal hang at the end, it is
    // left behind with what it needs.
    std::thread([s = state_] { s->run(); }).detach();
}

EventWatch::~EventWatch() {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
}

bool EventWatch::Finish(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    state_->finishing = true;
    state_->wake.notify_all();
    return state_->finished.wait_for(lock, wait, [&] { return state_->done; });
}

void EventWatch::EntryWritten(const std::string& colony) {
    std::lock_guard lock(state_->mutex);
    state_->pending.insert(colony);
    state_->wake.notify_all();
}

} // namespace journaling
