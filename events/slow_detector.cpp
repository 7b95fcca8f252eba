#include "events/slow_detector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

namespace events {

namespace {

constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();
constexpr double kMinuteMs = 60'000.0;
// The spread floors: a dB feature, a frequency.
constexpr double kMinSpreadDb = 1.0;
constexpr double kMinSpreadHz = 3.0;

// The values the baseline learns: each band's level and floor, then the
// total, the centroid and the fundamental.
std::size_t LevelOf(std::size_t band) {
    return 2 * band;
}
std::size_t FloorOf(std::size_t band) {
    return 2 * band + 1;
}

// ... the warble over the roar band's floor (the colony's broadband
// part, which rises and falls with the colony as a whole), or over the hum
// band's floor where the spectrum does not reach the roar; and the hum's
// level at its fundamental, which a fading hum loses to the last dB above
// the floor; and how far the hum band's mean stands above its median (the
// hum's prominence: next to nothing once the band is flat noise).
std::vector<double> Flatten(const features::SpectrumFeatures& f, std::size_t bands,
                            std::size_t warble, std::size_t reference, std::size_t fallback,
                            std::size_t humLevel) {
    std::vector<double> v(2 * bands + 8, features::kNone);
    for (std::size_t b = 0; b < bands && b < f.bands.size(); ++b) {
        v[LevelOf(b)] = f.bands[b].levelDb;
        v[FloorOf(b)] = f.bands[b].floorDb;
    }
    v[2 * bands] = f.totalDb;
    v[2 * bands + 1] = f.centroidHz;
    v[2 * bands + 2] = f.fundamentalHz;
    if (warble != kAbsent && reference != kAbsent) {
        const double below =
            std::isfinite(v[reference]) || fallback == kAbsent ? v[reference] : v[fallback];
        v[2 * bands + 3] = v[warble] - below;
    }
    v[2 * bands + 4] = f.fundamentalDb;
    if (humLevel != kAbsent && fallback != kAbsent) v[2 * bands + 5] = v[humLevel] - v[fallback];
    v[2 * bands + 6] = f.humContrastDb;
    v[2 * bands + 7] = f.humFlankDb;
    return v;
}

std::vector<double> MinSpreads(std::size_t bands) {
    std::vector<double> v(2 * bands + 8, kMinSpreadDb);
    v[2 * bands + 1] = kMinSpreadHz;
    v[2 * bands + 2] = kMinSpreadHz;
    return v;
}

std::size_t BandNamed(const std::vector<features::Band>& bands, const char* name) {
    for (std::size_t b = 0; b < bands.size(); ++b)
        if (bands[b].name == name) return b;
    return kAbsent;
}

} // namespace

Observation ObservationOf(const journal::Entry& entry, const std::vector<features::Band>& bands,
                          double fallbackHzPerBin) {
    Observation o;
    o.entryId = entry.id;
    o.timeMs = entry.timeMs;
    double hz = features::TrueHzPerBin(entry.sampleRate, entry.hzPerBin);
    if (!(hz > 0.0)) hz = fallbackHzPerBin;
    o.features = features::ComputeFeatures(entry.magnitudes, journal::kFirstBin, hz, bands);
    return o;
}

ColonyDetector::ColonyDetector(std::int32_t colony, DetectorOptions options)
    : colony_(colony), options_(std::move(options)),
      baseline_(MinSpreads(options_.bands.size()), options_.baseline) {
    const auto& b = options_.bands;
    const auto level = [&](const char* name) {
        const std::size_t i = BandNamed(b, name);
        return i == kAbsent ? kAbsent : LevelOf(i);
    };
    const auto floor = [&](const char* name) {
        const std::size_t i = BandNamed(b, name);
        return i == kAbsent ? kAbsent : FloorOf(i);
    };
    low_ = floor("low");
    hum_ = level("hum");
    warble_ = level("warble");
    roar_ = floor("roar");
    humFloor_ = floor("hum");
    total_ = 2 * b.size();
    contrast_ = 2 * b.size() + 3;
    peak_ = 2 * b.size() + 4;
    prominence_ = 2 * b.size() + 5;
    humContrast_ = 2 * b.size() + 6;
    humFlank_ = 2 * b.size() + 7;
    // The baseline sums up only what is read here.
    std::vector<bool> watched(2 * b.size() + 8, false);
    for (const std::size_t i : {low_, hum_, warble_, roar_, humFloor_, total_, contrast_, peak_,
                                prominence_, humContrast_, humFlank_})
        if (i != kAbsent) watched[i] = true;
    baseline_ = Baseline(MinSpreads(b.size()), options_.baseline, std::move(watched));
}

Kind ColonyDetector::KindOf(Slow s) {
    switch (s) {
    case kSwarm:
        return Kind::SwarmPreparation;
    case kQueenless:
        return Kind::Queenless;
    case kSilence:
        return Kind::Silence;
    default:
        return Kind::Disturbance;
    }
}

ColonyDetector::Reading ColonyDetector::read(std::size_t feature,
                                             const std::vector<Baseline::Stat>& usual,
                                             const std::vector<double>& values) const {
    Reading r;
    if (feature == kAbsent || usual.empty()) return r;
    const double x = values[feature];
    const Baseline::Stat& s = usual[feature];
    if (!std::isfinite(x) || !std::isfinite(s.median)) return r;
    r.valid = true;
    r.level = x;
    r.baseline = s.median;
    r.spread = s.spread;
    return r;
}

std::vector<Change> ColonyDetector::Add(const Observation& o) {
    std::vector<Change> changes;
    if (o.timeMs < lastMs_) return changes;
    lastMs_ = o.timeMs;
    const std::vector<double> values =
        Flatten(o.features, options_.bands.size(), warble_, roar_, humFloor_, hum_);
    const std::vector<Baseline::Stat>& usual = baseline_.At(o.timeMs);

    bool learn = true;
    bool elevated = false;
    if (!usual.empty()) {
        const Readings r = readAll(usual, values);
        elevated = burst(r);
        const SilenceSigns silence = silenceSigns(r, o.timeMs);
        const bool silent = silence.hold || tracks_[kSilence].open.has_value();
        if (!silence.masked || silence.hold)
            step(kSilence, o, silence.raise, silence.hold, r.hum, changes);
        Signs swarm, queenless;
        if (!elevated) {
            // A burst entry is evidence neither way for the slow kinds.
            swarm = swarmSigns(r, silent);
            step(kSwarm, o, swarm.raise, swarm.hold, r.warble, changes);
            queenless = queenlessSigns(r, silent, tracks_[kSwarm].open.has_value());
            step(kQueenless, o, queenless.raise, queenless.hold, r.roar, changes);
        }
        stepDisturbance(o, elevated, r.total, changes);
        learn = !elevated && !unusual(kSilence, silence, o.timeMs) &&
                !unusual(kSwarm, swarm, o.timeMs) && !unusual(kQueenless, queenless, o.timeMs);
    }
    if (learn) baseline_.Learn(o.timeMs, values);
    lastElevated_ = elevated;
    return changes;
}

ColonyDetector::Readings ColonyDetector::readAll(const std::vector<Baseline::Stat>& usual,
                                                 const std::vector<double>& values) const {
    return {read(warble_, usual, values),     read(roar_, usual, values),
            read(low_, usual, values),        read(hum_, usual, values),
            read(humFloor_, usual, values),   read(total_, usual, values),
            read(contrast_, usual, values),   read(peak_, usual, values),
            read(prominence_, usual, values), read(humContrast_, usual, values),
            read(humFlank_, usual, values)};
}

bool ColonyDetector::up(const Reading& r, double spreads, double db) {
    return r.valid && r.Spreads() >= spreads && r.Delta() >= db;
}

bool ColonyDetector::down(const Reading& r, double spreads, double db) {
    return r.valid && r.Spreads() <= -spreads && r.Delta() <= -db;
}

bool ColonyDetector::over(const Reading& r, const Reading& below, double db) {
    return r.valid && below.valid && r.Delta() - below.Delta() >= db;
}

// The power a band's reading gained over its usual (negative: lost).
double ColonyDetector::gained(const Reading& r) {
    return std::pow(10.0, 0.1 * r.level) - std::pow(10.0, 0.1 * r.baseline);
}

// Whether r gained db more power than `below` did (anything, when `below`
// gained none).
bool ColonyDetector::outgrows(const Reading& r, const Reading& below, double db) {
    return r.valid && below.valid && gained(r) > 0.0 &&
           gained(r) >= std::pow(10.0, 0.1 * db) * std::max(0.0, gained(below));
}

bool ColonyDetector::burst(const Readings& r) const {
    const Reading& broad = r.roar.valid ? r.roar : r.hum;
    return up(r.total, options_.disturbanceSpreads, options_.disturbanceDb) && r.low.valid &&
           r.low.Delta() >= options_.disturbanceFloorDb && broad.valid &&
           broad.Delta() >= options_.disturbanceFloorDb;
}

// Within adaptDays of a swarm-preparation event, when a colony is quieter anyway.
bool ColonyDetector::swarmedLately(std::int64_t nowMs) const {
    const Track& sw0 = tracks_[kSwarm];
    return sw0.open || (sw0.last && static_cast<double>(nowMs - events_[*sw0.last].endMs) <
                                        options_.adaptDays * 1440.0 * kMinuteMs);
}

// The hum's tonality: rain and wind add to its core and its flanks alike, so
// the contrast the usual hum would show over today's flanks follows from the
// usual contrast.
double ColonyDetector::expectedTonalDb(const Reading& tonal, const Reading& flank) {
    const double usualExcess = std::pow(10.0, 0.1 * tonal.baseline) - 1.0;
    const double cover = std::pow(10.0, -0.1 * std::max(0.0, flank.Delta()));
    return usualExcess > 0.0 ? 10.0 * std::log10(1.0 + usualExcess * cover) : 0.0;
}

ColonyDetector::SilenceSigns ColonyDetector::silenceSigns(const Readings& r,
                                                          std::int64_t nowMs) const {
    const SignRule& si = options_.silence;
    // The hum's peak far down, and its band with it (a pitch that moved
    // away from a peak is no silence).
    // Or, for a colony that is quiet over its floor, the hum band gone
    // flat where it usually stands out, and lower.
    // (Not just after a swarm left, when a colony is quieter anyway:
    // within adaptDays of a swarm-preparation event.)
    const bool swarmed = swarmedLately(nowMs);
    const Reading& hum = r.hum;
    const bool flat =
        !swarmed && r.prominence.valid && r.prominence.baseline >= 2.0 * options_.flatDb &&
        r.prominence.level <= options_.flatDb && hum.valid && hum.Delta() <= -0.5 * si.holdDb;
    // Just after a swarm left, the peak must fall twice as far.
    const double peakDb = swarmed ? 2.0 * si.raiseDb : si.raiseDb;
    // A hum that stands well clear of its flanks but is not there has gone,
    // whatever the band's level.
    double expected = -300.0;
    if (!swarmed && r.tonal.valid && r.flank.valid) expected = expectedTonalDb(r.tonal, r.flank);
    const bool tonalSeen = expected >= options_.tonalVisibleDb;
    const auto tonalGone = [&](double lostDb) {
        return tonalSeen && r.tonal.level <= std::min(expected - lostDb, 0.5 * expected);
    };
    SilenceSigns signs;
    signs.raise =
        (down(r.peak, si.raiseSpreads, peakDb) && hum.valid && hum.Delta() <= -0.5 * si.holdDb) ||
        (flat && hum.Spreads() <= -si.holdSpreads) || tonalGone(options_.tonalLostDb);
    signs.hold =
        (down(r.peak, si.holdSpreads, si.holdDb) && hum.valid && hum.Delta() <= -0.5 * si.holdDb) ||
        flat || tonalGone(options_.tonalHoldDb);
    // Wind or handling loud below the hum masks its level: no evidence
    // either way, unless its tonality still shows.
    signs.masked = r.low.valid && r.low.Delta() >= options_.maskingDb && !tonalSeen;
    return signs;
}

ColonyDetector::Signs ColonyDetector::swarmSigns(const Readings& r, bool silent) const {
    const SignRule& sw = options_.swarm;
    // The warble must grow against the colony's own broadband sound (so a
    // louder colony is no swarm) and more than the band below the hum (so
    // rain and wind are none either).
    Signs signs;
    signs.raise = !silent && up(r.contrast, sw.raiseSpreads, sw.raiseDb) && r.warble.valid &&
                  r.warble.Delta() >= sw.holdDb && over(r.warble, r.low, options_.swarmOverLowDb);
    signs.hold = !silent && up(r.contrast, sw.holdSpreads, sw.holdDb) && r.warble.valid &&
                 over(r.warble, r.low, options_.swarmOverLowDb);
    return signs;
}

ColonyDetector::Signs ColonyDetector::queenlessSigns(const Readings& r, bool silent,
                                                     bool swarming) const {
    const SignRule& qu = options_.queenless;
    // The roar must rise more than the band below the hum (rain lifts both
    // as much) - or, when wind lifted that band (far more than the hum's
    // floor: wind stays below the hum), more than the hum's floor.
    const bool windy =
        r.low.valid && r.humFloor.valid && r.low.Delta() - r.humFloor.Delta() >= options_.windDb;
    const bool shaped = over(r.roar, r.low, options_.queenlessOverLowDb) ||
                        (windy && over(r.roar, r.humFloor, options_.queenlessOverLowDb)) ||
                        outgrows(r.roar, r.humFloor, options_.queenlessAddedOverDb);
    Signs signs;
    signs.raise = !silent && !swarming && up(r.roar, qu.raiseSpreads, qu.raiseDb) && shaped;
    signs.hold = !silent && !swarming && up(r.roar, qu.holdSpreads, qu.holdDb) && shaped;
    return signs;
}

// The burst: raised on the entry it starts in, extended while it lasts.
void ColonyDetector::stepDisturbance(const Observation& o, bool elevated, const Reading& total,
                                     std::vector<Change>& changes) {
    Track& d = tracks_[kDisturbance];
    if (!d.open) {
        if (elevated && !lastElevated_) step(kDisturbance, o, true, true, total, changes);
    } else if (elevated) {
        step(kDisturbance, o, true, true, total, changes);
    } else {
        end(kDisturbance, changes);
    }
}

// What shows a sign is not the colony's usual sound, unless it has lasted so
// long that it has become so.
bool ColonyDetector::unusual(Slow k, const Signs& signs, std::int64_t nowMs) {
    const double adaptMs = options_.adaptDays * 1440.0 * kMinuteMs;
    Track& t = tracks_[k];
    if (t.open && static_cast<double>(nowMs - events_[*t.open].startMs) >= adaptMs)
        t.learnUntilMs = nowMs + static_cast<std::int64_t>(adaptMs);
    if (nowMs < t.learnUntilMs) return false;
    return t.open ? signs.hold : signs.raise;
}

void ColonyDetector::step(Slow kind, const Observation& o, bool raiseSign, bool holdSign,
                          const Reading& shown, std::vector<Change>& changes) {
    Track& t = tracks_[kind];
    if (kind == kDisturbance) {
        // Bursts need no persistence: the entry is the event.
        if (!t.open)
            raiseBurst(t, o, shown, changes);
        else
            extend(t, events_[*t.open], o, shown, changes);
        return;
    }
    const SignRule& rule = ruleOf(kind);
    slideWindows(t, rule, o, raiseSign, holdSign);
    if (!t.open) {
        if (raiseSign && persistent(t, rule, o.timeMs)) raise(kind, t, o, shown, changes);
        return;
    }
    if (holdSign) {
        extend(t, events_[*t.open], o, shown, changes);
        return;
    }
    if (released(t, rule, o.timeMs)) end(kind, changes);
}

const SignRule& ColonyDetector::ruleOf(Slow kind) const {
    return kind == kSwarm       ? options_.swarm
           : kind == kQueenless ? options_.queenless
                                : options_.silence;
}

// The persistence window holds the raise-level signs of its last minutes, the
// release window the hold-level ones.
void ColonyDetector::slideWindows(Track& t, const SignRule& rule, const Observation& o,
                                  bool raiseSign, bool holdSign) {
    const std::int64_t now = o.timeMs;
    const double persistMs = rule.persistMinutes * kMinuteMs;
    const double releaseMs = rule.releaseMinutes * kMinuteMs;
    t.raise.push_back({now, o.entryId, raiseSign});
    while (!t.raise.empty() && static_cast<double>(now - t.raise.front().timeMs) > persistMs)
        t.raise.pop_front();
    t.hold.push_back({now, o.entryId, holdSign});
    while (!t.hold.empty() && static_cast<double>(now - t.hold.front().timeMs) > releaseMs)
        t.hold.pop_front();
}

// Enough of the persistence window's entries show the sign, over at least
// half of it.
bool ColonyDetector::persistent(const Track& t, const SignRule& rule, std::int64_t nowMs) {
    const double persistMs = rule.persistMinutes * kMinuteMs;
    std::size_t signs = 0;
    std::int64_t first = nowMs;
    for (const Mark& m : t.raise)
        if (m.sign) {
            if (signs == 0) first = m.timeMs;
            ++signs;
        }
    return signs >= 2 &&
           static_cast<double>(signs) >= rule.raiseFraction * static_cast<double>(t.raise.size()) &&
           static_cast<double>(nowMs - first) >= 0.5 * persistMs;
}

std::int64_t ColonyDetector::firstSign(const Track& t, std::int64_t nowMs) {
    for (const Mark& m : t.raise)
        if (m.sign) return m.timeMs;
    return nowMs;
}

// An event of `kind` is raised, or the last one goes on when the same
// condition comes back within the rejoin time.
void ColonyDetector::raise(Slow kind, Track& t, const Observation& o, const Reading& shown,
                           std::vector<Change>& changes) {
    const std::int64_t now = o.timeMs;
    if (t.last && static_cast<double>(now - events_[*t.last].endMs) <=
                      options_.rejoinHours * 60.0 * kMinuteMs) {
        // The same condition again: its event goes on.
        Event& e = events_[*t.last];
        for (const Mark& m : t.raise)
            if (m.sign && m.timeMs > e.endMs) e.entryIds.push_back(m.entryId);
        e.endMs = now;
        e.open = true;
        t.open = t.last;
        addLevel(t, e, shown);
        changes.push_back({Change::What::Extended, e});
        return;
    }
    Event e;
    e.colony = colony_;
    e.kind = KindOf(kind);
    e.startMs = firstSign(t, now);
    e.endMs = e.raisedMs = now;
    const features::Band& band = options_.bands[(kind == kSwarm       ? warble_
                                                 : kind == kQueenless ? roar_
                                                                      : hum_) /
                                                2];
    e.feature = band.name;
    e.lowHz = band.lowHz;
    e.highHz = band.highHz;
    for (const Mark& m : t.raise)
        if (m.sign) e.entryIds.push_back(m.entryId);
    // The level of the entries before this one is not kept; this one's
    // stands for them until more come.
    open(t, std::move(e), shown, changes);
}

// A burst is its own event, from its first entry.
void ColonyDetector::raiseBurst(Track& t, const Observation& o, const Reading& shown,
                                std::vector<Change>& changes) {
    Event e;
    e.colony = colony_;
    e.kind = Kind::Disturbance;
    e.startMs = e.endMs = e.raisedMs = o.timeMs;
    e.feature = "total";
    e.lowHz = features::kLowestHz;
    e.highHz = 0.0;
    e.entryIds = {o.entryId};
    open(t, std::move(e), shown, changes);
}

void ColonyDetector::open(Track& t, Event e, const Reading& shown, std::vector<Change>& changes) {
    t.levelSum = shown.level;
    t.baselineSum = shown.baseline;
    t.entries = 1;
    e.levelDb = shown.level;
    e.baselineDb = shown.baseline;
    e.serial = ++serial_;
    e.explanation = Explain(e);
    t.open = events_.size();
    events_.push_back(e);
    changes.push_back({Change::What::Raised, e});
}

// The entry belongs to the open event: it lasts until now, its level the
// mean of its entries'.
void ColonyDetector::extend(Track& t, Event& e, const Observation& o, const Reading& shown,
                            std::vector<Change>& changes) {
    e.endMs = o.timeMs;
    e.entryIds.push_back(o.entryId);
    addLevel(t, e, shown);
    changes.push_back({Change::What::Extended, e});
}

void ColonyDetector::addLevel(Track& t, Event& e, const Reading& shown) {
    t.levelSum += shown.level;
    t.baselineSum += shown.baseline;
    ++t.entries;
    e.levelDb = t.levelSum / static_cast<double>(t.entries);
    e.baselineDb = t.baselineSum / static_cast<double>(t.entries);
    e.explanation = Explain(e);
}

// The open event ends once no sign held it for the release window, or for
// half of it with too few signs in the window.
bool ColonyDetector::released(const Track& t, const SignRule& rule, std::int64_t nowMs) const {
    const double releaseMs = rule.releaseMinutes * kMinuteMs;
    const Event& e = events_[*t.open];
    std::size_t holding = 0;
    for (const Mark& m : t.hold)
        holding += m.sign ? 1 : 0;
    const double since = static_cast<double>(nowMs - e.endMs);
    return since > releaseMs ||
           (since >= 0.5 * releaseMs &&
            static_cast<double>(holding) < rule.holdFraction * static_cast<double>(t.hold.size()));
}

void ColonyDetector::end(Slow kind, std::vector<Change>& changes) {
    Track& t = tracks_[kind];
    if (!t.open) return;
    Event& e = events_[*t.open];
    e.open = false;
    e.explanation = Explain(e);
    changes.push_back({Change::What::Ended, e});
    t.last = t.open;
    t.open.reset();
    t.raise.clear();
    t.hold.clear();
}

std::vector<Change> Detector::Add(const journal::Entry& entry, double fallbackHzPerBin) {
    if (!entry.colonyNumber) return {};
    return Add(*entry.colonyNumber, ObservationOf(entry, options_.bands, fallbackHzPerBin));
}

std::vector<Change> Detector::Add(std::int32_t colony, const Observation& observation) {
    auto it = colonies_.find(colony);
    if (it == colonies_.end())
        it = colonies_.emplace(colony, ColonyDetector(colony, options_)).first;
    return it->second.Add(observation);
}

std::vector<Event> Detector::Events() const {
    std::vector<Event> all;
    for (const auto& [colony, d] : colonies_)
        all.insert(all.end(), d.Events().begin(), d.Events().end());
    return all;
}

namespace {

// The features of entries [from, to) (those with a colony) into out, on
// up to `threads` threads: each entry's features depend on that entry alone,
// so they are the same whatever the threads.
void ObserveBlock(const std::vector<journal::Entry>& entries, std::size_t from, std::size_t to,
                  const std::vector<features::Band>& bands, double fallbackHzPerBin,
                  unsigned threads, std::vector<Observation>& out) {
    out.resize(to - from);
    const std::size_t n = to - from;
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, n / 64));
    // What a part threw, thrown again here once every part is done.
    std::vector<std::exception_ptr> failed(parts);
    const auto observe = [&](std::size_t part) {
        try {
            for (std::size_t i = from + n * part / parts; i < from + n * (part + 1) / parts; ++i)
                if (entries[i].colonyNumber)
                    out[i - from] = ObservationOf(entries[i], bands, fallbackHzPerBin);
        } catch (...) {
            failed[part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                helpers.emplace_back(observe, part);
            } catch (const std::system_error&) {
                observe(part); // no thread to be had: this one does it
            }
        }
        observe(0);
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

} // namespace

std::vector<Event> DetectAll(const std::vector<journal::Entry>& entries,
                             const DetectorOptions& options, double fallbackHzPerBin) {
    // The features (most of the work) of the next block are computed while
    // the detector, which must go in order, reads the block before.
    constexpr std::size_t kBlock = 2048;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    Detector d(options);
    std::vector<Observation> current, next;
    const auto blockEnd = [&](std::size_t from) { return std::min(entries.size(), from + kBlock); };
    if (!entries.empty())
        ObserveBlock(entries, 0, blockEnd(0), options.bands, fallbackHzPerBin, threads, current);
    for (std::size_t from = 0; from < entries.size(); from += kBlock) {
        const std::size_t to = blockEnd(from);
        std::exception_ptr failed;
        {
            const auto observeNext = [&] {
                try {
                    ObserveBlock(entries, to, blockEnd(to), options.bands, fallbackHzPerBin,
                                 std::max(1u, threads - 1), next);
                } catch (...) {
                    failed = std::current_exception();
                }
            };
            std::jthread ahead;
            if (to < entries.size()) {
                try {
                    ahead = std::jthread(observeNext);
                } catch (const std::system_error&) {
                    observeNext();
                }
            }
            for (std::size_t i = from; i < to; ++i)
                if (entries[i].colonyNumber) d.Add(*entries[i].colonyNumber, current[i - from]);
        }
        if (failed) std::rethrow_exception(failed);
        std::swap(current, next);
    }
    return d.Events();
}

} // namespace events
