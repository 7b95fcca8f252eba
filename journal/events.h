// Colony events as the journal keeps them: a stretch of time in which a
// colony sounded unlike itself (preparing to swarm, queenless, a queen's
// toot or quack, silence, a disturbance), with the entries it rests on.
//
// The detection finds them; the journal only stores them (journal.h:
// AddEvent, UpdateEvent, OpenEvent, Events, ReplaceEvents) and the bands
// the detection looks at (Bands, SetBands). An event is stored once, when
// it begins, and extended while it lasts (UpdateEvent with a later end, a
// new level and explanation, more entries); then it is closed (open = false).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace journal {

enum class EventKind {
    SwarmPreparation, // "swarm-preparation"
    Queenless,        // "queenless"
    Toot,             // "toot": a free queen piping
    Quack,            // "quack": queens still in their cells answering
    Silence,          // "silence"
    Disturbance,      // "disturbance"
};

// Every kind, in the order above.
inline constexpr std::array<EventKind, 6> kEventKinds = {
    EventKind::SwarmPreparation, EventKind::Queenless,  EventKind::Toot, EventKind::Quack,
    EventKind::Silence,          EventKind::Disturbance};

// The kind's name as stored and as the command line takes it ("swarm-preparation", ...).
const char* EventKindName(EventKind kind);
// The kind of that name; nullopt for any other text.
std::optional<EventKind> EventKindFromName(const std::string& name);

struct Event {
    std::int64_t id = 0; // set by the journal
    std::string colony;  // as the entries name it (Entry::colony)
    EventKind kind = EventKind::Disturbance;
    std::int64_t startMs = 0; // ms since 1970-01-01 00:00 UTC
    std::int64_t endMs = 0;   // >= startMs; equal for an instant (a toot)
    bool open = false;        // still lasting: the detection may extend it
    std::string feature;      // the band or feature that shows it: "225-285 Hz", "centroid"
    double levelDb = 0.0;     // its level (stored bit for bit)
    double baselineDb = 0.0;  // the colony's usual level there
    std::string explanation;  // a sentence a beekeeper reads (UTF-8)
    std::vector<std::int64_t> entries; // ids of the journal entries it rests on, ascending
    bool operator==(const Event&) const = default;
};

// Which events: every condition given holds. A time range selects the
// events that overlap it (end >= fromMs and start < toMs), so an event
// that began before the range and lasted into it is one of them.
struct EventQuery {
    std::vector<std::string> colonies;  // empty: every colony
    std::optional<std::int64_t> fromMs; // endMs >= fromMs
    std::optional<std::int64_t> toMs;   // startMs < toMs
    std::optional<EventKind> kind;
};

// A frequency band the detection looks at, as the beekeeper may edit it.
struct Band {
    std::string name; // "warble", "toot", ...
    double lowHz = 0.0;
    double highHz = 0.0;
    bool operator==(const Band&) const = default;
};

} // namespace journal
