// The colony events measured against synthetic colonies: the runs the
// validation tests and the report program share, each over one seed, with
// what was found set against what was made.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "events/event.h"
#include "events/slow_detector.h"
#include "events/stream_detector.h"
#include "synth/colony_synth.h"

namespace synth {

// The slow events of a generated history, detected from its entries.
std::vector<events::Event> DetectEntries(const EntryHistory& history,
                                         const events::DetectorOptions& options = {});

// Slow events (swarm-preparation, queenless, silence) among them.
std::vector<events::Event> SlowOnly(const std::vector<events::Event>& found);

// Hours from a label's onset to the first event of its kind raised at or
// after it (nullopt when none); for a swarm, the hours that event was raised
// before the swarm left (negative when after).
std::optional<double> DelayHours(const Label& label, const std::vector<events::Event>& found);
std::optional<double> LeadHours(const Label& swarm, const std::vector<events::Event>& found);

// One run of sound through the stream detector, in blocks of `block`.
struct StreamScore {
    std::int32_t made = 0;       // piping bouts made
    std::int32_t found = 0;      // ... found, starting within 2 s
    std::int32_t rightKind = 0;  // ... and told toot from quack rightly
    std::int32_t falseBouts = 0; // bouts found where none was made
    std::vector<events::Bout> bouts;
    std::vector<events::Event> events;
};
StreamScore ScoreStream(const Stream& stream, std::size_t block = 4096,
                        const events::StreamOptions& options = {});

} // namespace synth
