// Colony events: a colony starting to sound unlike itself. Each event says
// what was seen (kind, the band or feature that shows it, its level against
// the colony's usual level), when (start to end, UTC) and on what it rests
// (the journal entries, or the stretch of continuous sound).
//
// An event is raised once and then extended while the condition lasts; the
// detectors report every change (raised, extended, ended) so that a store can
// write an event once and update it, and a condition that goes on never
// raises a second event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace events {

enum class Kind {
    SwarmPreparation, // the warble grows over the days before a swarm
    Queenless,        // the broadband roar of a colony that lost its queen
    Toot,             // a piping queen: a long pulse, then short ones, 400–550 Hz
    Quack,            // queens in their cells answering: short pulses around 350 Hz
    Silence,          // the hum is gone: a dead or absconded colony, or a failed microphone
    Disturbance,      // a sudden broadband burst: a knock, an opened hive
};

inline constexpr Kind kAllKinds[] = {
    Kind::SwarmPreparation, Kind::Queenless,  Kind::Toot, Kind::Quack,
    Kind::Silence,          Kind::Disturbance};

// "swarm-preparation", "queenless", "toot", "quack", "silence", "disturbance":
// the names the program writes and reads.
const char* KindName(Kind kind);
std::optional<Kind> KindNamed(const std::string& name);

// Slow events are decided from journal entries; piping from continuous sound.
bool IsPiping(Kind kind);

struct Event {
    std::int32_t colony = 0;
    Kind kind = Kind::Disturbance;
    std::int64_t startMs = 0;  // the first entry (or frame) that showed it, UTC ms
    std::int64_t endMs = 0;    // the last one that showed it
    std::int64_t raisedMs = 0; // when the detector decided (the entry or frame it was raised on)
    bool open = true;          // still going on: later entries may extend it

    // What shows it: the band or feature's name and edges ("warble",
    // 225, 285; "roar floor", 400, 700; "pulses", the piping's fundamental).
    std::string feature;
    double lowHz = 0.0, highHz = 0.0;
    // The feature's level (dB) over the entries it rests on and the colony's
    // usual level there at those hours (both means). For piping: the pulses'
    // level and the sound's level beside them in the same bins.
    double levelDb = 0.0;
    double baselineDb = 0.0;

    // Piping only: the pulses of the bout(s), their mean fundamental and the
    // longest pulse.
    std::int32_t pulses = 0;
    double pulseHz = 0.0;
    double longestPulseS = 0.0;
    std::int32_t bouts = 0;

    // The journal entries it rests on (their ids), oldest first; empty for
    // events found in continuous sound.
    std::vector<std::int64_t> entryIds;

    // A short English explanation a beekeeper can read, made by Explain();
    // the fields above are what another language composes its own from.
    std::string explanation;

    // The detector's own number for the event (1, 2, ... in the order they
    // were raised): what a store keys its row by while the detector runs.
    // A detector started again (replaying recent entries) numbers afresh;
    // match its events to stored ones by colony, kind and startMs.
    std::int64_t serial = 0;

    double DeltaDb() const { return levelDb - baselineDb; }
    bool operator==(const Event&) const = default;
};

// What happened to an event at one step of a detector. An Ended event can be
// Extended again (open once more) when its condition comes back soon after.
struct Change {
    enum class What { Raised, Extended, Ended };
    What what = What::Raised;
    Event event; // as it stands after the change
};

// "warble 225–285 Hz 6.1 dB above this colony's usual level at this hour for 14 h"
std::string Explain(const Event& event);

// "40 s", "25 min", "14 h", "3 days".
std::string DurationText(std::int64_t ms);

} // namespace events
