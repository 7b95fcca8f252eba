#include "journalwindow/journal_reader.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace journalwindow {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Slices of time read at once, each with a connection of its own.
int Slices() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// The window's own readings of whole entries: LevelsOf needs an entry's head
// and its magnitudes, nothing else of the journal's rows.
void ForEachLevels(journal::Journal& journal, journal::Query q,
                   const std::function<void(const journal::Entry&)>& visit) {
    q.headsOnly = true;
    journal.ForEach(q, visit);
}

// Where the selected colonies' entries lie, as the colony list has it: the
// time the readings are cut in slices over.
void Spread(const std::vector<journal::ColonySummary>& list,
            const std::vector<std::string>& colonies, std::int64_t* fromMs, std::int64_t* toMs) {
    *fromMs = std::numeric_limits<std::int64_t>::max();
    *toMs = std::numeric_limits<std::int64_t>::min();
    for (const auto& c : list)
        if (std::find(colonies.begin(), colonies.end(), c.colony) != colonies.end()) {
            *fromMs = std::min(*fromMs, c.firstMs);
            *toMs = std::max(*toMs, c.lastMs + 1);
        }
    if (*toMs <= *fromMs) *fromMs = *toMs = 0;
}

// The heat maps' time range: the period's, or the entries' own when it has no bound.
void RangeOf(const journal::Query& q, const std::vector<std::vector<journal::EntryHead>>& heads,
             std::int64_t* fromMs, std::int64_t* toMs) {
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const auto& h : heads)
        if (!h.empty()) {
            first = std::min(first, h.front().timeMs);
            last = std::max(last, h.back().timeMs);
        }
    const std::int64_t now = journal::NowMs();
    *fromMs = q.fromMs ? *q.fromMs : (first <= last ? first : now - kDayMs);
    *toMs = q.toMs ? *q.toMs : std::max(last + 1, q.fromMs ? now : last + 1);
    if (*toMs <= *fromMs) *toMs = *fromMs + kDayMs;
}

// A selection whose entries all keep their levels: one pass reads them
// whole, and the heat maps are built from them (BuildHeatGrid gives what the
// column sums give, bit for bit).
void ReadSelectionWhole(journal::Journal& journal, const ReadRequest& request, ReadAnswer& a) {
    const journal::Query& q = request.query;
    a.reloaded = true;
    a.data.assign(q.colonies.size(), {});
    std::vector<std::optional<EntryLevels>> references(q.colonies.size());
    journal::Query all = q;
    all.kind.reset(); // the latest references are found on the way
    all.afterId = 0;
    ForEachLevels(journal, all, [&](const journal::Entry& e) {
        for (std::size_t i = 0; i < q.colonies.size(); ++i) {
            if (q.colonies[i] != e.colony) continue;
            if (e.kind == journal::Kind::Reference) {
                references[i] = LevelsOf(e, request.bands);
                a.data[i].references.push_back(*references[i]);
            } else if (e.kind == journal::Kind::Recording)
                a.data[i].entries.push_back(LevelsOf(e, request.bands));
        }
    });
    std::vector<std::vector<journal::EntryHead>> heads(q.colonies.size());
    for (std::size_t i = 0; i < heads.size(); ++i)
        for (const auto& e : a.data[i].entries)
            heads[i].push_back({e.id, e.timeMs, e.hzPerBin, journal::kBinCount});
    RangeOf(q, heads, &a.fromMs, &a.toMs);
    const bool whole = !q.fromMs && !q.toMs;
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        auto& d = a.data[i];
        d.colony = q.colonies[i];
        std::vector<const EntryLevels*> ptrs;
        ptrs.reserve(d.entries.size());
        for (const auto& e : d.entries)
            ptrs.push_back(&e);
        d.grid = BuildHeatGrid(ptrs, a.fromMs, a.toMs, request.maxColumns);
        if (whole) {
            d.reference = std::move(references[i]);
            continue;
        }
        // A reference outside the period is the colony's all the same.
        journal::Query r;
        r.colonies = {d.colony};
        r.kind = journal::Kind::Reference;
        ForEachLevels(journal, r,
                      [&](const journal::Entry& e) { d.reference = LevelsOf(e, request.bands); });
    }
}

// The heat maps' levels are summed up as the entries stream by, one pass
// over all the colonies; beyond kKeptLevels entries only a few keep their levels.
void ReadSelection(journal::Journal& journal, journal::ReaderPool& pool, const ReadRequest& request,
                   ReadAnswer& a, const std::vector<journal::ColonySummary>& list) {
    const journal::Query& q = request.query;
    // The list's counts bound the selection's (of any period): few, read them whole.
    std::int64_t most = 0;
    for (const auto& c : list)
        if (std::find(q.colonies.begin(), q.colonies.end(), c.colony) != q.colonies.end())
            most += c.entryCount;
    if (most <= static_cast<std::int64_t>(request.keptLevels))
        return ReadSelectionWhole(journal, request, a);
    a.reloaded = true;
    a.data.clear();
    // Every kind at once: the colonies' latest references are found on the way.
    std::int64_t spreadFrom = 0, spreadTo = 0;
    Spread(list, q.colonies, &spreadFrom, &spreadTo);
    auto heads = journal::ReadHeads(journal, pool, q.colonies, std::nullopt, q.fromMs, q.toMs,
                                    spreadFrom, spreadTo);
    std::vector<std::optional<journal::EntryHead>> references(heads.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        auto& h = heads[i];
        for (const auto& e : h)
            if (e.kind == journal::Kind::Reference) references[i] = e;
        std::erase_if(
            h, [](const journal::EntryHead& e) { return e.kind != journal::Kind::Recording; });
        total += h.size();
    }
    RangeOf(q, heads, &a.fromMs, &a.toMs);
    const bool keepAll = total <= request.keptLevels;
    std::vector<journal::ColumnLayout> layouts;
    std::vector<std::int64_t> newest;
    a.data.resize(q.colonies.size());
    for (std::size_t i = 0; i < q.colonies.size(); ++i) {
        a.data[i].colony = q.colonies[i];
        // Filled in the slices' threads, each entry at its place.
        a.data[i].entries.resize(heads[i].size());
        newest.push_back(heads[i].empty() ? 0 : heads[i].back().id);
        layouts.push_back(journal::PlanColumns(heads[i], a.fromMs, a.toMs, request.maxColumns));
    }
    auto levels = journal::ReadColumnLevels(
        journal, pool, q.colonies, journal::Kind::Recording, layouts, heads,
        [&](std::size_t c, std::size_t place, const journal::Entry& e,
            const std::vector<float>& levelDb) {
            const bool keep =
                keepAll || e.id == newest[c] ||
                std::find(request.keep.begin(), request.keep.end(), e.id) != request.keep.end();
            EntryLevels& l = a.data[c].entries[place];
            l = LevelsOf(e, keep ? levelDb : std::vector<float>(), request.bands);
        });
    heads = {};
    const bool whole = !q.fromMs && !q.toMs;
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        auto& d = a.data[i];
        d.grid = GridOf(std::move(levels[i]));
        // The period's references, few: read whole, each one pickable.
        if (references[i]) {
            journal::Query r;
            r.colonies = {d.colony};
            r.kind = journal::Kind::Reference;
            r.fromMs = q.fromMs;
            r.toMs = q.toMs;
            ForEachLevels(journal, r, [&](const journal::Entry& e) {
                d.references.push_back(LevelsOf(e, request.bands));
            });
        }
        // The latest reference, of any time: without a period it is the period's latest.
        if (whole) {
            if (!d.references.empty()) d.reference = d.references.back();
            continue;
        }
        journal::Query r;
        r.colonies = {d.colony};
        r.kind = journal::Kind::Reference;
        ForEachLevels(journal, r,
                      [&](const journal::Entry& e) { d.reference = LevelsOf(e, request.bands); });
    }
}

ReadAnswer Read(std::unique_ptr<journal::Journal>& journal, journal::ReaderPool& pool,
                const std::string& location, const ReadRequest& request) {
    ReadAnswer a;
    a.kind = request.kind;
    a.bands = request.bands;
    try {
        if (!journal) journal = journal::Journal::Open(location, journal::OpenMode::ReadOnly);
        a.description = journal->Describe();
        switch (request.kind) {
        case ReadRequest::Kind::Reload:
            a.colonies = journal->Colonies();
            if (request.query.colonies.empty()) return a;
            a.lastId = journal->LastId();
            ReadSelection(*journal, pool, request, a, *a.colonies);
            a.events = journal->Events(journal::EventQuery{
                request.query.colonies, request.query.fromMs, request.query.toMs, std::nullopt});
            break;
        case ReadRequest::Kind::Poll:
            a.lastId = journal->LastId();
            // The monitor decides events just after journaling an entry, and
            // `detect` replaces them without any: read them on every look.
            if (!request.query.colonies.empty()) {
                a.events = journal->Events(journal::EventQuery{request.query.colonies,
                                                               request.query.fromMs,
                                                               request.query.toMs, std::nullopt});
                a.eventsRead = true;
            }
            if (a.lastId <= request.query.afterId) return a;
            // Without a selection the list is all that changes: no query of
            // no colony, which would read every entry of the journal.
            if (!request.query.colonies.empty())
                ForEachLevels(*journal, request.query, [&](const journal::Entry& e) {
                    a.fresh.push_back(LevelsOf(e, request.bands));
                });
            a.colonies = journal->Colonies();
            // The heat maps are sums: new entries are read in with the rest.
            if (!a.fresh.empty() && !request.query.colonies.empty()) {
                journal::Query q = request.query;
                q.afterId = 0;
                ReadRequest again = request;
                again.query = q;
                ReadSelection(*journal, pool, again, a, *a.colonies);
                // Read again after the entries: an event decided meanwhile rests on them.
                a.events = journal->Events(journal::EventQuery{request.query.colonies,
                                                               request.query.fromMs,
                                                               request.query.toMs, std::nullopt});
            }
            break;
        case ReadRequest::Kind::Columns: {
            a.fromMs = request.fromMs;
            a.toMs = request.toMs;
            const auto& colonies = request.query.colonies;
            const auto heads =
                journal::ReadHeads(*journal, pool, colonies, journal::Kind::Recording,
                                   request.fromMs, request.toMs, request.fromMs, request.toMs);
            std::vector<journal::ColumnLayout> layouts;
            for (const auto& h : heads)
                layouts.push_back(
                    journal::PlanColumns(h, request.fromMs, request.toMs, request.maxColumns));
            auto levels = journal::ReadColumnLevels(*journal, pool, colonies,
                                                    journal::Kind::Recording, layouts, heads);
            for (std::size_t i = 0; i < colonies.size(); ++i)
                a.data.push_back({colonies[i], {}, std::nullopt, {}, GridOf(std::move(levels[i]))});
            break;
        }
        case ReadRequest::Kind::Levels:
            ForEachLevels(*journal, request.query, [&](const journal::Entry& e) {
                a.fresh.push_back(LevelsOf(e, request.bands));
            });
            break;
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
    if (a.error) {
        journal.reset();
        pool.Drop();
    }
#ifdef __GLIBC__
    // The slices' threads leave their arenas' freed memory with the process;
    // a year of ten colonies would keep some 50 MB of it while the window draws.
    if (a.reloaded || request.kind == ReadRequest::Kind::Columns) malloc_trim(0);
#endif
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
        journal::ReaderPool pool(Slices());
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return abandoned || !queue.empty(); });
            if (abandoned) break;
            auto [ticket, request] = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            ReadAnswer answer = Read(journal, pool, location, request);
            answer.ticket = ticket;
            lock.lock();
            if (abandoned) break;
            // Posted under the lock: the reader cannot be going away meanwhile,
            // and a call still queued when it goes is dropped with it.
            auto* reader = static_cast<JournalReader*>(receiver);
            QMetaObject::invokeMethod(
                reader,
                [reader, answer = std::move(answer)]() mutable {
                    if (reader->answered_) reader->answered_(answer);
                },
                Qt::QueuedConnection);
        }
        lock.unlock();
        pool.Drop();
        journal.reset();
    }
};

JournalReader::JournalReader(std::string location, std::function<void(ReadAnswer&)> answered)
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
