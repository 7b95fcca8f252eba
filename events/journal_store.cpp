/*
 * Writes detector events into the journal and reads its bands back for the detection. Apply turns
 * a change into a row and looks up its colony and serial in ids_: a known pair updates its row, an
 * unknown one goes through Resume, which adopts a matching open row or adds one. The map lives in
 * memory only, so a store should serve one run of a detector, whose serials start again at 1.
 */
#include "events/journal_store.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace events {

journal::EventKind JournalKind(Kind kind) {
    switch (kind) {
    case Kind::SwarmPreparation:
        return journal::EventKind::SwarmPreparation;
    case Kind::Queenless:
        return journal::EventKind::Queenless;
    case Kind::Toot:
        return journal::EventKind::Toot;
    case Kind::Quack:
        return journal::EventKind::Quack;
    case Kind::Silence:
        return journal::EventKind::Silence;
    case Kind::Disturbance:
        break;
    }
    return journal::EventKind::Disturbance;
}

journal::Event ToJournal(const Event& event) {
    journal::Event e;
    e.colony = std::to_string(event.colony);
    e.kind = JournalKind(event.kind);
    e.startMs = event.startMs;
    // A row never ends before it starts.
    e.endMs = std::max(event.endMs, event.startMs);
    e.open = event.open;
    // Edges are rounded to whole hertz, so 224.6 and 285.2 give "225-285 Hz". A burst, with highHz
    // 0, keeps its name "total".
    if (event.highHz > event.lowHz)
        e.feature = std::to_string(std::lround(event.lowHz)) + "-" +
                    std::to_string(std::lround(event.highHz)) + " Hz";
    else
        e.feature = event.feature;
    e.levelDb = event.levelDb;
    e.baselineDb = event.baselineDb;
    e.explanation = event.explanation.empty() ? Explain(event) : event.explanation;
    e.entries = event.entryIds;
    // unique drops only adjacent repeats, so the ids must be sorted first.
    std::sort(e.entries.begin(), e.entries.end());
    e.entries.erase(std::unique(e.entries.begin(), e.entries.end()), e.entries.end());
    return e;
}

std::vector<features::Band> JournalBands(journal::Journal& journal) {
    std::vector<journal::Band> defaults;
    for (const features::Band& b : features::DefaultBands())
        defaults.push_back({b.name, b.lowHz, b.highHz});
    std::vector<features::Band> bands;
    for (const journal::Band& b : journal.Bands(defaults))
        bands.push_back({b.name, b.lowHz, b.highHz});
    return bands;
}

journal::Event EventStore::row(const Event& event) const {
    journal::Event e = ToJournal(event);
    // Only the row takes this name; ids_ is still keyed by the event's colony number.
    if (!colony_.empty()) e.colony = colony_;
    return e;
}

bool EventStore::Resume(const Event& event, journal::Event* stored) {
    journal::Event e = row(event);
    bool added = false;
    // The start must match too: an open event of the same kind that began at another time is a
    // different one.
    if (const auto open = journal_.OpenEvent(e.colony, e.kind);
        open && open->startMs == e.startMs) {
        e.id = open->id;
        journal_.UpdateEvent(e);
    } else {
        e.id = journal_.AddEvent(e);
        added = true;
    }
    // From here on Apply finds the row directly by serial.
    ids_[{event.colony, event.serial}] = e.id;
    if (stored) *stored = e;
    return added;
}

journal::Event EventStore::Apply(const Change& change) {
    journal::Event e = row(change.event);
    const auto key = std::pair{change.event.colony, change.event.serial};
    const auto known = ids_.find(key);
    // The change's `what` is not consulted: raised, extended and ended all rewrite the whole row.
    if (known != ids_.end()) {
        e.id = known->second;
        journal_.UpdateEvent(e);
        return e;
    }
    // A detector replaying recent entries after a restart raises again what
    // the journal still holds open.
    Resume(change.event, &e);
    return e;
}

} // namespace events
