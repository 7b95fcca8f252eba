// The slow colony events decided anew over a colony's whole history in the
// journal, with the bands the journal keeps: what `detect` does, and `import`
// after the sound it journaled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace commands {

// The feature under which `import` stores the knocks it heard in the sound
// (disturbances found in continuous sound, which no entry shows again).
inline constexpr const char* kKnocksFeature = "knocks";

struct Detection {
    std::int64_t colonies = 0;
    std::int64_t entries = 0;
    std::int64_t events = 0; // the slow events now stored
};

// For each colony given (every colony of the journal when none is), decides
// the events of its recordings oldest first (events::DetectAll) and replaces
// that colony's events with them in one transaction. The events only sound
// shows are kept as they were: toots, quacks and the knocks import found.
Detection DetectSlowEvents(journal::Journal& journal, std::vector<std::string> colonies);

} // namespace commands
