// The slow colony events — swarm-preparation, queenless, silence — and the
// sudden broadband burst (disturbance), decided from journal entries against
// the colony's own baseline (events/baseline.h).
//
// Each entry's features are compared with the colony's usual values at that
// hour: a deviation counts as a sign when it passes both a multiple of the
// colony's own spread and a least size in dB:
//   swarm-preparation  warble (225–285 Hz) up, more than the band below the hum
//                      (rain and wind lift that one as much or more);
//   queenless          the roar's floor (400–700 Hz) up, more than the band
//                      below the hum; not while a swarm is being prepared (the
//                      hum's climb reaches that band in the last hours);
//   silence            the hum's peak (at its fundamental) far down, and the
//                      hum band (150–350 Hz) with it; or that band gone flat
//                      (its mean hardly above its median) and lower; in the
//                      days after a swarm left (the colony is quieter) only
//                      the peak, fallen twice as far;
//   disturbance        total, low and roar floors all up at once, suddenly.
// A slow event is raised when most entries of its persistence window show the
// sign, starting at the first of them, and is then extended by every entry
// that still shows it at a lower threshold (hysteresis); it ends once its
// release window holds few such entries; should it come back within
// `rejoinHours`, the same event goes on. Entries that show a sign are not
// learnt into the baseline, unless their event has lasted `adaptDays`: then
// the colony's new sound becomes its usual sound and the event ends.
// Everything is by entry times, so any period from a minute to an hour works
// and a gap in the entries neither raises nor ends anything by itself.
//
// Using it (in memory; a store keeps the changes):
//     events::Detector d;                         // every colony
//     for (const journal::Entry& e : entries)      // oldest first
//         for (const events::Change& c : d.Add(e)) store(c);
// To resume after a restart, replay the colony's entries of the last
// windowDays + 1 days: the baseline and any open event come back as they were.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "analysis/spectrum_features.h"
#include "events/baseline.h"
#include "events/event.h"
#include "journal/journal.h"

namespace events {

// One entry as the detector reads it.
struct Observation {
    std::int64_t entryId = 0;
    std::int64_t timeMs = 0;
    features::SpectrumFeatures features; // for DetectorOptions::bands
};

// The features of a journal entry in true hertz: its measured rate over 2048
// per bin where it was measured, else its HzPerBin (else fallbackHzPerBin).
Observation ObservationOf(const journal::Entry& entry, const std::vector<features::Band>& bands,
                          double fallbackHzPerBin = 0.0);

// How one slow kind is decided.
struct SignRule {
    double raiseSpreads = 3.0; // deviation in the colony's spreads to raise
    double raiseDb = 3.0;      // ... and at least this many dB
    double holdSpreads = 2.0;  // to go on once raised
    double holdDb = 2.0;
    double persistMinutes = 90.0;  // the window most entries must show it in
    double raiseFraction = 0.7;    // "most"
    double releaseMinutes = 360.0; // it ends when this window holds few signs
    double holdFraction = 0.25;    // "few"
};

struct DetectorOptions {
    std::vector<features::Band> bands = features::DefaultBands();
    BaselineOptions baseline;
    SignRule swarm{2.5, 2.5, 1.5, 1.5, 720.0, 0.6, 1440.0, 0.25};
    SignRule queenless{3.0, 4.0, 2.0, 2.5, 90.0, 0.7, 360.0, 0.25};
    SignRule silence{4.0, 8.0, 3.0, 5.0, 90.0, 0.7, 180.0, 0.25};
    // How much more the sign's band must rise than the band below the hum.
    double swarmOverLowDb = 2.0;
    double queenlessOverLowDb = 3.0;
    // ... or how much more power (not dB) the roar band's floor must gain
    // than the hum band's floor: rain and wind add at least as much power
    // below 350 Hz as above 400 Hz, so what the roar band gains beyond that
    // is the colony's, however loud the weather.
    double queenlessAddedOverDb = 3.0;
    // A disturbance: the total level this far up (spreads and dB), and the
    // low and roar floors at least disturbanceFloorDb up, after an entry that
    // was not.
    double disturbanceSpreads = 4.0;
    double disturbanceDb = 10.0;
    double disturbanceFloorDb = 6.0;
    // Sound this far above the usual below the hum (wind, handling) masks the
    // hum: such an entry is no evidence of silence.
    double maskingDb = 6.0;
    // Wind: the band below the hum this much more up than the hum's floor.
    double windDb = 5.0;
    // The hum band's mean over its median when the band is flat noise.
    double flatDb = 1.5;
    // The hum's contrast with its flanks (features::SpectrumFeatures::
    // humContrastDb) tells a faded hum from one that rain or wind covers:
    // from the colony's usual contrast and how far the flanks rose, the
    // contrast its usual hum would show now. Where that is at least
    // tonalVisibleDb, an entry whose contrast is tonalLostDb below it and
    // at most half of it shows the hum gone; holding asks tonalHoldDb less.
    double tonalVisibleDb = 4.5;
    double tonalLostDb = 3.0;
    double tonalHoldDb = 2.0;
    double adaptDays = 7.0;
    // A condition that comes back this soon after its event ended continues
    // that event instead of raising another.
    double rejoinHours = 24.0;
};

// One colony's detector. Entries must come oldest first; one older than the
// last is ignored.
class ColonyDetector {
  public:
    explicit ColonyDetector(std::int32_t colony, DetectorOptions options = {});

    // Reads one entry; returns what it changed (raised, extended, ended).
    std::vector<Change> Add(const Observation& observation);

    // Every event so far, in the order raised; open ones may still grow.
    const std::vector<Event>& Events() const { return events_; }
    const Baseline& LearntBaseline() const { return baseline_; }
    std::int32_t Colony() const { return colony_; }

  private:
    enum Slow { kSwarm, kQueenless, kSilence, kDisturbance, kSlowKinds };
    struct Mark {
        std::int64_t timeMs;
        std::int64_t entryId;
        bool sign;
    };
    struct Track {
        std::deque<Mark> raise;          // the persistence window: raise-level signs
        std::deque<Mark> hold;           // the release window: hold-level signs
        std::optional<std::size_t> open; // index into events_
        std::optional<std::size_t> last; // the last one that ended
        std::int64_t learnUntilMs = 0;   // its signs are learnt until then (adapted)
        double levelSum = 0.0, baselineSum = 0.0;
        std::int64_t entries = 0;
    };
    struct Reading {
        bool valid = false;
        double level = 0.0, baseline = 0.0, spread = 1.0;
        double Delta() const { return level - baseline; }
        double Spreads() const { return (level - baseline) / spread; }
    };

    // What one entry shows of each feature the signs are read from.
    struct Readings {
        Reading warble, roar, low, hum, humFloor, total, contrast, peak, prominence, tonal, flank;
    };
    // Whether an entry shows a kind's sign strongly enough to raise its
    // event, and to hold one open.
    struct Signs {
        bool raise = false, hold = false;
    };
    struct SilenceSigns : Signs {
        bool masked = false; // the hum's level hidden: no evidence either way
    };

    Reading read(std::size_t feature, const std::vector<Baseline::Stat>& usual,
                 const std::vector<double>& values) const;
    Readings readAll(const std::vector<Baseline::Stat>& usual,
                     const std::vector<double>& values) const;
    static bool up(const Reading& r, double spreads, double db);
    static bool down(const Reading& r, double spreads, double db);
    static bool over(const Reading& r, const Reading& below, double db);
    static double gained(const Reading& r);
    static bool outgrows(const Reading& r, const Reading& below, double db);
    static double expectedTonalDb(const Reading& tonal, const Reading& flank);
    bool burst(const Readings& r) const;
    bool swarmedLately(std::int64_t nowMs) const;
    SilenceSigns silenceSigns(const Readings& r, std::int64_t nowMs) const;
    Signs swarmSigns(const Readings& r, bool silent) const;
    Signs queenlessSigns(const Readings& r, bool silent, bool swarming) const;
    void stepDisturbance(const Observation& o, bool elevated, const Reading& total,
                         std::vector<Change>& changes);
    bool unusual(Slow k, const Signs& signs, std::int64_t nowMs);
    void step(Slow kind, const Observation& o, bool raiseSign, bool holdSign, const Reading& shown,
              std::vector<Change>& changes);
    const SignRule& ruleOf(Slow kind) const;
    static void slideWindows(Track& t, const SignRule& rule, const Observation& o, bool raiseSign,
                             bool holdSign);
    static bool persistent(const Track& t, const SignRule& rule, std::int64_t nowMs);
    static std::int64_t firstSign(const Track& t, std::int64_t nowMs);
    void raise(Slow kind, Track& t, const Observation& o, const Reading& shown,
               std::vector<Change>& changes);
    void raiseBurst(Track& t, const Observation& o, const Reading& shown,
                    std::vector<Change>& changes);
    void open(Track& t, Event e, const Reading& shown, std::vector<Change>& changes);
    void extend(Track& t, Event& e, const Observation& o, const Reading& shown,
                std::vector<Change>& changes);
    static void addLevel(Track& t, Event& e, const Reading& shown);
    bool released(const Track& t, const SignRule& rule, std::int64_t nowMs) const;
    void end(Slow kind, std::vector<Change>& changes);
    static Kind KindOf(Slow s);

    std::int32_t colony_;
    DetectorOptions options_;
    Baseline baseline_;
    std::vector<Event> events_;
    Track tracks_[kSlowKinds];
    std::int64_t lastMs_ = -1;
    std::int64_t serial_ = 0;
    bool lastElevated_ = false;
    // Feature indices into the values vector (SIZE_MAX: that band is not given).
    std::size_t low_, hum_, warble_, roar_, humFloor_, total_, contrast_, peak_, prominence_,
        humContrast_, humFlank_;
};

// Every colony's detector, by colony number (entries without one are left out).
class Detector {
  public:
    explicit Detector(DetectorOptions options = {}) : options_(std::move(options)) {}
    std::vector<Change> Add(const journal::Entry& entry, double fallbackHzPerBin = 0.0);
    std::vector<Change> Add(std::int32_t colony, const Observation& observation);
    // Every colony's events, by colony, then in the order raised.
    std::vector<Event> Events() const;
    const DetectorOptions& Options() const { return options_; }

  private:
    DetectorOptions options_;
    std::map<std::int32_t, ColonyDetector> colonies_;
};

// The events of a whole history at once (an import, a new detection run):
// the entries of any colonies, oldest first.
std::vector<Event> DetectAll(const std::vector<journal::Entry>& entries,
                             const DetectorOptions& options = {}, double fallbackHzPerBin = 0.0);

} // namespace events
