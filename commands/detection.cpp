/*
 * Rebuilds the stored slow events one colony at a time: reads its recordings, sets aside the
 * events only sound can show, runs the detector and writes both sets back together. The bands are
 * read once, so all colonies of a run are judged alike.
 */
#include "commands/detection.h"

#include <algorithm>

#include "events/journal_store.h"
#include "events/slow_detector.h"

namespace commands {

Detection DetectSlowEvents(journal::Journal& journal, std::vector<std::string> colonies) {
    Detection out;
    if (colonies.empty())
        for (const journal::ColonySummary& c : journal.Colonies())
            colonies.push_back(c.colony);
    events::DetectorOptions options;
    options.bands = events::JournalBands(journal);
    for (const std::string& colony : colonies) {
        journal::Query q;
        q.colonies = {colony};
        q.kind = journal::Kind::Recording;
        const std::vector<journal::Entry> entries = journal.Entries(q);
        journal::EventQuery which;
        which.colonies = {colony};
        std::vector<journal::Event> keep;
        for (journal::Event e : journal.Events(which)) {
            // A disturbance counts as sound only with the knocks feature; others are dropped here
            // and decided anew.
            const bool sound =
                e.kind == journal::EventKind::Toot || e.kind == journal::EventKind::Quack ||
                (e.kind == journal::EventKind::Disturbance && e.feature == kKnocksFeature);
            if (!sound) continue;
            // The old id belongs to a row that is about to be replaced.
            e.id = 0;
            keep.push_back(std::move(e));
        }
        std::vector<journal::Event> stored = keep;
        // The entries are this colony's alone; its events are named as its entries name it.
        for (const events::Event& e : events::DetectAll(entries, options)) {
            journal::Event je = events::ToJournal(e);
            je.colony = colony;
            stored.push_back(std::move(je));
        }
        // Counts new events only: 5 stored with 2 kept adds 3.
        out.events += static_cast<std::int64_t>(stored.size() - keep.size());
        // Stable, so at equal start times the kept sound events stay ahead of the new ones.
        std::stable_sort(
            stored.begin(), stored.end(),
            [](const journal::Event& a, const journal::Event& b) { return a.startMs < b.startMs; });
        // Must be the query that read the kept events: a wider one would remove events that were
        // never set aside.
        journal.ReplaceEvents(which, stored);
        ++out.colonies;
        out.entries += static_cast<std::int64_t>(entries.size());
    }
    return out;
}

} // namespace commands
