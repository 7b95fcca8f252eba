/*
 * Sets what the detectors found against the labels the generator wrote. For journal entries, the
 * detected events are narrowed to the slow kinds and turned from millisecond stamps into hours of
 * delay or lead. For sound, the samples go through a stream detector in blocks, and its bouts are
 * then paired with the made ones, at most one to one. No state is kept here between calls.
 */
#include "synth/scoring.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace synth {

std::vector<events::Event> DetectEntries(const EntryHistory& history,
                                         const events::DetectorOptions& options) {
    return events::DetectAll(history.entries, options);
}

std::vector<events::Event> SlowOnly(const std::vector<events::Event>& found) {
    std::vector<events::Event> slow;
    for (const events::Event& e : found)
        if (e.kind == events::Kind::SwarmPreparation || e.kind == events::Kind::Queenless ||
            e.kind == events::Kind::Silence)
            slow.push_back(e);
    return slow;
}

// The first match in the order of `found` wins, so that order must be by raisedMs for the delay to
// be the shortest. Raised 5,400,000 ms after the onset gives 1.5.
std::optional<double> DelayHours(const Label& label, const std::vector<events::Event>& found) {
    for (const events::Event& e : found)
        if (e.kind == label.kind && e.raisedMs >= label.onsetMs)
            return static_cast<double>(e.raisedMs - label.onsetMs) / 3'600'000.0;
    return std::nullopt;
}

// Events up to 24 hours (86,400,000 ms) after the swarm left still count, so the lead never falls
// below -24.
std::optional<double> LeadHours(const Label& swarm, const std::vector<events::Event>& found) {
    for (const events::Event& e : found)
        if (e.kind == events::Kind::SwarmPreparation && e.raisedMs >= swarm.onsetMs &&
            e.raisedMs <= swarm.endMs + 86'400'000)
            return static_cast<double>(swarm.endMs - e.raisedMs) / 3'600'000.0;
    return std::nullopt;
}

StreamScore ScoreStream(const Stream& stream, std::size_t block,
                        const events::StreamOptions& options) {
    StreamScore score;
    events::StreamDetector d(1, stream.sampleRate, 0, options);
    const std::span<const float> all(stream.samples);
    // `block` must be above zero, or `at` would not advance. The last block may be short: 10,000
    // samples go as 4096, 4096 and 1808.
    for (std::size_t at = 0; at < all.size(); at += block)
        d.Push(all.subspan(at, std::min(block, all.size() - at)));
    d.Finish();
    score.bouts = d.Bouts();
    score.events = d.Events();
    std::vector<bool> used(score.bouts.size(), false);
    for (const StreamLabel& l : stream.labels) {
        if (!events::IsPiping(l.kind)) continue;
        ++score.made;
        for (std::size_t i = 0; i < score.bouts.size(); ++i) {
            const double start = static_cast<double>(score.bouts[i].startMs) / 1000.0;
            // Takes the first free bout within 2 s, not the nearest, whatever its kind; a wrong
            // kind only misses rightKind.
            if (used[i] || std::fabs(start - l.startS) > 2.0) continue;
            used[i] = true;
            ++score.found;
            score.rightKind += score.bouts[i].kind == l.kind ? 1 : 0;
            break;
        }
    }
    // A bout that overlaps a made one (a piece of it) is no false alarm.
    for (std::size_t i = 0; i < score.bouts.size(); ++i) {
        if (used[i]) continue;
        const double start = static_cast<double>(score.bouts[i].startMs) / 1000.0;
        const double end = static_cast<double>(score.bouts[i].endMs) / 1000.0;
        bool within = false;
        for (const StreamLabel& l : stream.labels)
            within = within ||
                     (events::IsPiping(l.kind) && start < l.endS + 1.0 && end > l.startS - 1.0);
        score.falseBouts += within ? 0 : 1;
    }
    return score;
}

} // namespace synth
