#include "journalwindow/journal_reader.h"

#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace journalwindow {

namespace {

ReadAnswer Read(std::unique_ptr<journal::Journal>& journal, const std::string& location,
                const ReadRequest& request) {
    ReadAnswer a;
    a.kind = request.kind;
    try {
        if (!journal) journal = journal::Journal::Open(location, journal::OpenMode::ReadOnly);
        a.description = journal->Describe();
        if (request.kind == ReadRequest::Kind::Reload) {
            a.colonies = journal->Colonies();
            if (request.query.colonies.empty()) return a;
            a.lastId = journal->LastId();
            for (const std::string& c : request.query.colonies)
                a.data.push_back({c, {}, std::nullopt, {}});
            journal->ForEach(request.query, [&](const journal::Entry& e) {
                for (auto& d : a.data)
                    if (d.colony == e.colony)
                        (e.kind == journal::Kind::Reference ? d.references : d.entries)
                            .push_back(LevelsOf(e));
            });
            for (auto& d : a.data) {
                journal::Query r;
                r.colonies = {d.colony};
                r.kind = journal::Kind::Reference;
                journal->ForEach(r, [&](const journal::Entry& e) { d.reference = LevelsOf(e); });
            }
            journal::EventQuery events;
            events.colonies = request.query.colonies;
            events.fromMs = request.query.fromMs;
            events.toMs = request.query.toMs;
            a.events = journal->Events(events);
        } else {
            a.lastId = journal->LastId();
            if (a.lastId <= request.query.afterId) return a;
            journal->ForEach(request.query,
                             [&](const journal::Entry& e) { a.fresh.push_back(LevelsOf(e)); });
            a.colonies = journal->Colonies();
        }
    } catch (const journal::Error& e) {
        a = ReadAnswer{};
        a.kind = request.kind;
        a.error = e;
    } catch (const std::exception& e) {
        a = ReadAnswer{};
        a.kind = request.kind;
        a.error = journal::Error(journal::Error::Reason::Other, e.what());
    }
    // Opened again by the next request: a connection the server dropped or
    // gave up is not used again.
    if (a.error) journal.reset();
    return a;
}

} // namespace

// Shared with the thread, which outlives the reader while the journal holds it.
struct JournalReader::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::uint64_t, ReadRequest>> queue;
    bool abandoned = false; // the reader is gone: nothing more is read or answered
    std::uint64_t nextTicket = 1;
    std::string location;
    QObject* receiver = nullptr; // the reader; valid while !abandoned

    void Run() {
        std::unique_ptr<journal::Journal> journal;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return abandoned || !queue.empty(); });
            if (abandoned) break;
            auto [ticket, request] = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            ReadAnswer answer = Read(journal, location, request);
            answer.ticket = ticket;
            lock.lock();
            if (abandoned) break;
            // Posted under the lock: the reader cannot be going away meanwhile,
            // and a call still queued when it goes is dropped with it.
            auto* reader = static_cast<JournalReader*>(receiver);
            QMetaObject::invokeMethod(
                reader,
                [reader, answer = std::move(answer)] {
                    if (reader->answered_) reader->answered_(answer);
                },
                Qt::QueuedConnection);
        }
        lock.unlock();
        journal.reset();
    }
};

JournalReader::JournalReader(std::string location, std::function<void(const ReadAnswer&)> answered)
    : state_(std::make_shared<State>()), answered_(std::move(answered)) {
    state_->location = std::move(location);
    state_->receiver = this;
    std::thread([s = state_] { s->Run(); }).detach();
}

JournalReader::~JournalReader() {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    state_->queue.clear();
    state_->wake.notify_all();
}

std::uint64_t JournalReader::post(ReadRequest request) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t ticket = state_->nextTicket++;
    state_->queue.emplace_back(ticket, std::move(request));
    state_->wake.notify_one();
    return ticket;
}

} // namespace journalwindow
