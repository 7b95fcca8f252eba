// The detectors' events as the journal keeps them: the conversion to
// journal::Event, a store that writes each change once (AddEvent when an
// event is raised, UpdateEvent when it grows or ends), and the detection's
// bands as the beekeeper set them in the journal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analysis/spectrum_features.h"
#include "events/event.h"
#include "journal/journal.h"

namespace events {

journal::EventKind JournalKind(Kind kind);

// The event as a journal row: the colony as its number's text, the feature
// as its band ("225-285 Hz") or its name where it has no band.
journal::Event ToJournal(const Event& event);

// The bands the journal keeps, over the detection's defaults.
std::vector<features::Band> JournalBands(journal::Journal& journal);

// Writes a detector's changes to a journal: an event raised is added, every
// later change of it (by the detector's serial) rewrites that row. An event
// raised again after a restart (the same colony, kind and start as an open
// event of the journal) rewrites that one instead of adding a second.
class EventStore {
  public:
    // `colony`: the name the colony's entries have (its number's text when empty).
    explicit EventStore(journal::Journal& journal, std::string colony = {})
        : journal_(journal), colony_(std::move(colony)) {}
    // Returns the stored event as it now stands.
    journal::Event Apply(const Change& change);
    // An open event a detector holds after replaying recent entries: the
    // journal's open event of the same kind and start takes its changes from
    // now on; one the journal does not hold is added (true).
    bool Resume(const Event& event, journal::Event* stored = nullptr);

  private:
    journal::Event row(const Event& event) const;
    journal::Journal& journal_;
    std::string colony_;
    std::map<std::pair<std::int32_t, std::int64_t>, std::int64_t> ids_; // (colony, serial) -> id
};

} // namespace events
