/*
 * Gives event kinds their text names and back, and words an event as one English sentence.
 * KindName holds the spellings, and KindNamed searches through it, so both directions stay in
 * step. Explain picks its wording by kind and takes the time span from DurationText.
 */
#include "events/event.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace events {

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::SwarmPreparation:
        return "swarm-preparation";
    case Kind::Queenless:
        return "queenless";
    case Kind::Toot:
        return "toot";
    case Kind::Quack:
        return "quack";
    case Kind::Silence:
        return "silence";
    case Kind::Disturbance:
        return "disturbance";
    }
    // Reached only by a value outside the enumerators.
    return "disturbance";
}

// Matches exactly, case included; an unknown name gives nullopt, and a kind left out of kAllKinds
// would never be found.
std::optional<Kind> KindNamed(const std::string& name) {
    for (const Kind k : kAllKinds)
        if (name == KindName(k)) return k;
    return std::nullopt;
}

bool IsPiping(Kind kind) {
    return kind == Kind::Toot || kind == Kind::Quack;
}

// Each unit runs on to 90 s, 90 min or 48 h before the next takes over: 89 s stays "89 s", while
// 100 s is 1.67 min and reads "2 min". Negative spans count as zero, and the least shown is "1 s".
std::string DurationText(std::int64_t ms) {
    char text[48];
    const double s = static_cast<double>(ms < 0 ? 0 : ms) / 1000.0;
    if (s < 90.0)
        std::snprintf(text, sizeof text, "%.0f s", std::max(1.0, std::round(s)));
    else if (s < 90.0 * 60.0)
        std::snprintf(text, sizeof text, "%.0f min", std::round(s / 60.0));
    else if (s < 48.0 * 3600.0)
        std::snprintf(text, sizeof text, "%.0f h", std::round(s / 3600.0));
    else
        std::snprintf(text, sizeof text, "%.0f days", std::round(s / 86400.0));
    return text;
}

std::string Explain(const Event& e) {
    char text[256];
    // An event of one journal entry lasted as long as that recording.
    const std::string lasting = e.endMs == e.startMs && !e.entryIds.empty()
                                    ? std::string("one recording")
                                    : DurationText(e.endMs - e.startMs);
    const double delta = e.DeltaDb();
    // The word carries the sign, so the number is printed through fabs: -6.1 reads "6.1 dB below".
    const char* way = delta >= 0.0 ? "above" : "below";
    if (IsPiping(e.kind)) {
        const char* what = e.kind == Kind::Toot ? "toot" : "quack";
        std::snprintf(text, sizeof text,
                      "%s: %d pulses at %.0f Hz, the longest %.2f s, %.1f dB above the "
                      "colony's sound at that pitch, for %s",
                      what, e.pulses, e.pulseHz, e.longestPulseS, delta, lasting.c_str());
        std::string s = text;
        if (e.bouts > 1) s += " (" + std::to_string(e.bouts) + " bouts)";
        return s;
    }
    // Handled before the band wording because a burst has no upper edge (the detector leaves
    // highHz at 0).
    if (e.kind == Kind::Disturbance) {
        std::snprintf(text, sizeof text,
                      "sudden broadband sound %.1f dB above this colony's usual level at this "
                      "hour for %s",
                      delta, lasting.c_str());
        return text;
    }
    std::snprintf(text, sizeof text,
                  "%s %.0f–%.0f Hz %.1f dB %s this colony's usual level at this hour for %s",
                  e.feature.c_str(), e.lowHz, e.highHz, std::fabs(delta), way, lasting.c_str());
    return text;
}

} // namespace events
