#include "journaling/journal_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace journaling {

// Shared with the thread, which may outlive the writer when the journal holds
// it (a connection that hangs) after Finish has given up waiting.
struct JournalWriter::State {
    struct Request {
        std::uint64_t ticket = 0;
        std::optional<journal::Entry> entry; // none: open only
    };
    std::mutex mutex;
    std::condition_variable wake; // the thread: a request, or the end
    std::condition_variable idle; // the posters: a request done
    std::deque<Request> queue;
    bool busy = false;      // a request is being written
    bool busyEntry = false; // ... and it holds an entry
    bool stopping = false;  // no more requests are taken
    bool abandoned = false; // Finish has returned: `done` is no longer called
    bool failed = false;    // OnFailure::Stop after a failure
    std::size_t notWritten = 0;
    std::uint64_t nextTicket = 1;

    std::string location;
    OnFailure policy = OnFailure::Stop;
    std::function<void(const Result&)> done;
    std::string description;

    void Run() {
        std::unique_ptr<journal::Journal> journal;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            Request request = std::move(queue.front());
            queue.pop_front();
            busy = true;
            busyEntry = request.entry.has_value();
            Result result;
            result.ticket = request.ticket;
            result.description = description;
            if (failed) {
                if (request.entry) ++notWritten;
            } else {
                lock.unlock();
                try {
                    if (!journal) journal = journal::Journal::Open(location);
                    if (request.entry) journal->Append(*request.entry);
                    result.written = true;
                } catch (const journal::Error& e) {
                    result.error = e;
                } catch (const std::exception& e) {
                    result.error = journal::Error(journal::Error::Reason::Other, e.what());
                }
                if (result.error) journal.reset();
                lock.lock();
                if (result.error) {
                    if (request.entry) ++notWritten;
                    if (policy == OnFailure::Stop) failed = true;
                }
            }
            if (!abandoned && done) done(result);
            busy = false;
            idle.notify_all();
        }
    }
};

JournalWriter::JournalWriter(std::string location, OnFailure policy,
                             std::function<void(const Result&)> done)
    : state_(std::make_shared<State>()), description_(journal::DescribeLocation(location)) {
    state_->location = std::move(location);
    state_->policy = policy;
    state_->done = std::move(done);
    state_->description = description_;
    std::thread([s = state_] { s->Run(); }).detach();
}

JournalWriter::~JournalWriter() {
    if (!finished_) Finish(std::chrono::milliseconds(0));
}

std::uint64_t JournalWriter::Post(journal::Entry entry) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t ticket = state_->nextTicket++;
    if (state_->stopping) {
        ++state_->notWritten;
        return ticket;
    }
    state_->queue.push_back({ticket, std::move(entry)});
    state_->wake.notify_one();
    return ticket;
}

std::uint64_t JournalWriter::PostOpen() {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t ticket = state_->nextTicket++;
    if (!state_->stopping) {
        state_->queue.push_back({ticket, std::nullopt});
        state_->wake.notify_one();
    }
    return ticket;
}

bool JournalWriter::WaitIdle(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, wait,
                                 [&] { return state_->queue.empty() && !state_->busy; });
}

std::size_t JournalWriter::Finish(std::chrono::milliseconds wait) {
    finished_ = true;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait_for(lock, wait, [&] { return state_->queue.empty() && !state_->busy; });
    // What is still queued is not written; one under way may still be.
    std::size_t lost = state_->notWritten;
    for (const auto& r : state_->queue)
        if (r.entry) ++lost;
    if (state_->busy && state_->busyEntry) ++lost;
    state_->queue.clear();
    state_->stopping = true;
    state_->abandoned = true;
    state_->wake.notify_all();
    return lost;
}

} // namespace journaling
