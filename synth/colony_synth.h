// Synthetic colonies for the tests and benchmarks of the colony events: no
// labelled recordings of bees can be had here, so colonies are made up, from
// a seed, with the events they go through labelled.
//
// Every colony draws its own traits: the hum's pitch (fundamental 210–290 Hz),
// its width and harmonics, its level and how far it swings between day and
// night (louder and higher by day, at an hour of its own), how it drifts
// from day to day in level and pitch, the ambient floor (signal to noise
// 15–35 dB), the mains hum and its harmonics; and the ordinary things that
// happen to a hive: rain and wind for hours, knocks, an opened hive, a mains
// change. The events are built from published descriptions, with their
// sizes drawn, not fixed:
//  - swarm preparation: the warble (225–285 Hz) grows for 5–10 days to 6–12 dB
//    above the usual; in the last 4–12 hours the hum climbs in power and
//    pitch (towards 1.6–2.2 times); after the swarm the colony is 3–6 dB
//    quieter;
//  - queenless: a broadband roar, strongest around 400–700 Hz, rises within
//    20–60 minutes by 6–15 dB over the floor there, and stays;
//  - silence: the hum fades by 25–40 dB over 1–6 hours (or a microphone
//    fails and everything drops);
//  - piping (continuous sound only): toots (a pulse of 0.8–1.2 s, then 2–8
//    of 0.2–0.3 s, 400–550 Hz with harmonics) and quacks (3–12 pulses of
//    0.06–0.18 s around 350 Hz), 0–10 dB over the hum.
//
// Two products: (a) journal entries (magnitudes of bins 10..512 at a rate and
// a period), from a spectral model with the statistics of averaged FFT
// magnitudes, fast enough for colony-years; (b) continuous sound (mono
// samples at any rate) from noise through resonators, with piping and knocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events/event.h"
#include "journal/journal.h"

namespace synth {

// A small, fast, seeded generator (splitmix64 seeding xoshiro256**).
class Random {
  public:
    explicit Random(std::uint64_t seed);
    std::uint64_t Next();
    double Uniform(); // [0, 1)
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    double Normal(); // N(0, 1)
    // Uniform noise of unit variance: cheap, and Gaussian enough once filtered.
    float Noise() {
        return static_cast<float>((static_cast<double>(Next() >> 11) * 0x1.0p-53 - 0.5) *
                                  3.4641016151377544);
    }

  private:
    std::uint64_t s_[4];
};

// What a colony is like, drawn from its seed.
struct Traits {
    double f0Hz;        // the hum's fundamental at its daily mean
    double widthHz;     // the hum's spectral width (standard deviation)
    double harmonic2Db; // the second and third harmonics, below the first
    double harmonic3Db;
    double humDb;         // the fundamental's peak power (dB)
    double daySwingDb;    // half the day-night difference in level
    double daySwingHz;    // ... in pitch
    double peakHour;      // when it is loudest (UTC)
    double driftDbPerDay; // the day-to-day random walk's step
    double driftHzPerDay;
    double beesDb;     // the bees' broadband part, below the hum's peak
    double snrDb;      // the hum's peak over the ambient floor
    double mainsDb;    // the 50 Hz line's power, over the ambient floor
    double activityDb; // entry-to-entry variation of the colony's level
};
Traits DrawTraits(std::uint64_t seed);

// One labelled event of a synthetic history.
struct Label {
    events::Kind kind;
    std::int64_t onsetMs; // when it began (the swarm: when the warble began)
    std::int64_t endMs;   // the swarm: when it left; others: the end of the history
};

struct EntryPlan {
    std::uint64_t seed = 1;
    std::int32_t colony = 1;
    std::int64_t startMs = 1'777'593'600'000; // 2026-05-01 00:00 UTC
    double days = 21.0;
    double periodMinutes = 15.0;
    double sampleRate = 2767.5675675675675; // the converter at its default pace
    std::int32_t frames = 10;               // per recording
    bool ordinaryTroubles = true;           // rain, wind, knocks, an opened hive, a mains change
    // The events, as times from startMs in hours (none when absent).
    std::optional<double> swarmLeavesHour;
    std::optional<double> queenLostHour;
    std::optional<double> silenceHour;
    // Stretches without entries: [from, to) in hours.
    std::vector<std::pair<double, double>> gapsHours;
    // Weather at set times, on top of whatever the colony draws: hours from
    // startMs and the power over the ambient floor (dB) at its strongest.
    struct Weather {
        double fromHour, toHour, db;
    };
    std::vector<Weather> rains;
    std::vector<Weather> winds;
};

struct EntryHistory {
    Traits traits;
    std::vector<journal::Entry> entries; // oldest first, ids 1, 2, ...
    std::vector<Label> labels;
};
EntryHistory GenerateEntries(const EntryPlan& plan);

struct StreamPlan {
    std::uint64_t seed = 1;
    double sampleRate = 2767.5675675675675;
    double seconds = 600.0;
    bool ordinaryTroubles = true; // rain, wind, knocks, a mains change
    std::int32_t toots = 0;       // bouts of each, spread over the sound
    std::int32_t quacks = 0;
    double pipingLowDb = 0.0; // the piping's power over the hum's, drawn in this range
    double pipingHighDb = 10.0;
};

struct StreamLabel {
    events::Kind kind; // toot, quack, or disturbance (a knock)
    double startS;
    double endS;
    double hz; // piping: the fundamental
};

struct Stream {
    double sampleRate = 0.0;
    std::vector<float> samples;
    std::vector<StreamLabel> labels; // in time order
};
Stream GenerateStream(const StreamPlan& plan);

} // namespace synth
