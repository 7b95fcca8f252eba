/*
 * Makes synthetic bee colony sound from a seed, either as a history of averaged spectra or as a
 * sampled stream, with labels telling when its events take place. Both forms begin with
 * DrawTraits, so one seed gives the same colony in either, and then draw from a generator of their
 * own. The history settles shapes, drift, troubles and events first, then builds each entry as
 * power in one shared buffer and turns it into magnitudes last. The stream has its hum written
 * first and the other sounds added on top. Every draw moves the generator on, so the order of
 * calls and draws is part of the result.
 */
#include "synth/colony_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

constexpr double kHourMs = 3'600'000.0;
constexpr double kDayMs = 86'400'000.0;

// Advances x by a fixed odd step and returns a scrambled copy, so repeated calls on one x give a
// sequence of different words.
std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// k must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// A ratio of powers: 10 dB gives 10, 3 dB about 2. Code that needs an amplitude takes the square
// root or divides by 20 instead.
double FromDb(double db) {
    return std::pow(10.0, db / 10.0);
}

double Gauss(double x, double mean, double sigma) {
    const double z = (x - mean) / sigma;
    return std::exp(-0.5 * z * z);
}

struct Episode {
    double fromMs, toMs, db;
};

} // namespace

// The generator in Next would stay at zero for ever from an all-zero state. SplitMix gives four
// different words, so even seed 0 starts it properly.
Random::Random(std::uint64_t seed) {
    std::uint64_t x = seed;
    for (auto& s : s_)
        s = SplitMix(x);
}

// The xoshiro256** step. The result is taken from the state before it moves on, and the order of
// the XORs matters, since each uses words the earlier ones have changed.
std::uint64_t Random::Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result lies in 0 to just under
// 1 and is never rounded up to 1.
double Random::Uniform() {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

// Box-Muller: two uniform draws make one normal value, and the second value they could give is not
// kept.
double Random::Normal() {
    // Turns the range 0 to below 1 into above 0 to 1, so that the logarithm below never meets 0.
    const double u = 1.0 - Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

// Uses a generator of its own, so the traits depend on the seed alone and not on the plan. A draw
// added or moved here changes the later traits of every seed.
Traits DrawTraits(std::uint64_t seed) {
    Random r(seed * 0x5851F42D4C957F2DULL + 17);
    Traits t;
    t.f0Hz = r.Uniform(210.0, 290.0);
    t.widthHz = r.Uniform(8.0, 18.0);
    t.harmonic2Db = -r.Uniform(6.0, 12.0);
    t.harmonic3Db = -r.Uniform(12.0, 20.0);
    t.humDb = r.Uniform(30.0, 60.0);
    t.daySwingDb = r.Uniform(1.5, 4.0);
    t.daySwingHz = r.Uniform(3.0, 10.0);
    t.peakHour = r.Uniform(10.0, 15.0);
    t.driftDbPerDay = r.Uniform(0.2, 0.8);
    t.driftHzPerDay = r.Uniform(0.5, 2.5);
    t.beesDb = -r.Uniform(15.0, 25.0);
    t.snrDb = r.Uniform(15.0, 35.0);
    t.mainsDb = r.Uniform(5.0, 25.0);
    t.activityDb = r.Uniform(0.5, 1.5);
    return t;
}

namespace {

// The bins' frequencies and what a history draws once, before its first entry.
struct Colony {
    // A bin's width in hertz; f[k] is the frequency of the k-th stored bin, which is bin kFirstBin
    // + k of the transform.
    double hz; // per bin
    std::vector<double> f;
    // The colony's fixed shapes, per bin: floor, bees' broadband, mains
    // lines, rain, wind, and where its warble and roar would sit.
    std::vector<double> floor, bees, mains, rain, wind, warble, roar;
    // Day-to-day drift: random walks, one step a day, followed linearly.
    std::vector<double> driftDb, driftHz;
};

// The ordinary troubles.
struct Troubles {
    // Times in these lists are milliseconds from the start of the history, like those of
    // PlannedEvents, not clock times.
    std::vector<Episode> rains, winds, openings;
    double mainsChangeMs = -1.0, mainsChangeDb = 0.0;
};

// The events, as times from the start (negative: none).
struct PlannedEvents {
    double swarmMs = -1.0, buildMs = 0.0, warbleMaxDb = 0.0, climbMs = 0.0, climbTo = 1.0,
           climbDb = 0.0, afterDb = 0.0;
    double queenMs = -1.0, roarRampMs = 0.0, roarDb = 0.0;
    double silenceMs = -1.0, fadeMs = 0.0, fadeDb = 0.0;
    // Chooses how a silence shows: true drops the whole spectrum at once, false fades only the
    // colony's level.
    bool microphone = false;
};

// The colony at one entry's time: its hum's level and pitch.
struct Moment {
    // level is in dB and sets the peak power of the hum; f0 is in hertz.
    double level, f0;
    double everything; // a failed microphone takes all of it
};

// floor, mains, rain and wind already hold powers on the scale of the floor, while bees, warble
// and roar are bare shapes of height at most 1 that get their power per entry. Needs col.hz and
// col.f to be set.
void DrawShapes(const Traits& c, Random& r, Colony& col) {
    constexpr std::size_t n = journal::kBinCount;
    const std::vector<double>& f = col.f;
    const double floorDb = c.humDb - c.snrDb;
    col.floor.resize(n);
    col.bees.resize(n);
    col.mains.assign(n, 0.0);
    col.rain.resize(n);
    col.wind.resize(n);
    col.warble.resize(n);
    col.roar.resize(n);
    const double warbleHz = r.Uniform(250.0, 260.0), warbleWidth = r.Uniform(22.0, 28.0);
    const double roarHz = r.Uniform(500.0, 600.0), roarWidth = r.Uniform(100.0, 150.0);
    for (std::size_t k = 0; k < n; ++k) {
        // The floor rises towards low frequencies: twice its level at 100 Hz, three times at 50
        // Hz. f[k] must be above 0.
        col.floor[k] = FromDb(floorDb) * (1.0 + 100.0 / f[k]);
        col.bees[k] = Gauss(f[k], 350.0, 200.0);
        col.rain[k] = FromDb(floorDb) * std::pow(f[k] / 300.0, -0.3);
        // Half power at 70 Hz, then a fall of about 12 dB for each doubling of the frequency.
        col.wind[k] = FromDb(floorDb) / (1.0 + std::pow(f[k] / 70.0, 4.0));
        // The warble fills its band: flat, with soft edges.
        const double outside = std::max(0.0, std::fabs(f[k] - warbleHz) - warbleWidth);
        // With a centre of 255 Hz and a width of 25, the shape is 1 from 230 to 280 Hz; at 285 Hz
        // it is 5 Hz outside and has fallen to about 0.61.
        col.warble[k] = Gauss(outside, 0.0, 5.0);
        col.roar[k] = Gauss(f[k], roarHz, roarWidth);
    }
    // Lines at 50 to 350 Hz, each step 3 dB weaker before its random part and the even ones cut to
    // 0.3. A width of 0.6 bin lets a line that falls between two bins show in both.
    for (int m = 1; m <= 7; ++m) {
        const double line = FromDb(floorDb + c.mainsDb - 3.0 * (m - 1) + r.Uniform(-4.0, 4.0)) *
                            (m % 2 == 1 ? 1.0 : 0.3);
        for (std::size_t k = 0; k < n; ++k)
            col.mains[k] += line * Gauss(f[k], 50.0 * m, 0.6 * col.hz);
    }
}

void DrawDrift(const Traits& c, double planDays, Random& r, Colony& col) {
    // ColonyAt reads the day it is in and the next one, and an entry's jitter can carry it
    // slightly past the end. For 3.5 days this gives 6 values, of which day 3 needs numbers 3 and
    // 4.
    const auto days = static_cast<std::size_t>(std::ceil(planDays)) + 2;
    std::vector<double>& driftDb = col.driftDb;
    std::vector<double>& driftHz = col.driftHz;
    driftDb.assign(days, 0.0);
    driftHz.assign(days, 0.0);
    for (std::size_t d = 1; d < days; ++d) {
        // The clamp keeps a long history from wandering off: at most 6 dB and 20 Hz to either side
        // of the colony's own values.
        driftDb[d] = std::clamp(driftDb[d - 1] + c.driftDbPerDay * r.Normal(), -6.0, 6.0);
        driftHz[d] = std::clamp(driftHz[d - 1] + c.driftHzPerDay * r.Normal(), -20.0, 20.0);
    }
}

Troubles DrawTroubles(const EntryPlan& plan, double spanMs, Random& r) {
    Troubles tr;
    // Without ordinary troubles nothing is drawn here, so the same seed then gets other numbers
    // for its events and entries too.
    if (plan.ordinaryTroubles) {
        // The step runs from start to start. At 1.5 days or more it exceeds the longest rain of 10
        // hours, so drawn rains do not overlap; the same holds for winds and openings.
        for (double t = r.Uniform(0.0, 4.0) * kDayMs; t < spanMs;
             t += r.Uniform(1.5, 5.0) * kDayMs) {
            const double len = r.Uniform(1.0, 10.0) * kHourMs;
            tr.rains.push_back({t, t + len, r.Uniform(5.0, 25.0)});
        }
        for (double t = r.Uniform(0.0, 3.0) * kDayMs; t < spanMs;
             t += r.Uniform(1.0, 4.0) * kDayMs) {
            const double len = r.Uniform(2.0, 12.0) * kHourMs;
            tr.winds.push_back({t, t + len, r.Uniform(10.0, 30.0)});
        }
        for (double t = r.Uniform(2.0, 9.0) * kDayMs; t < spanMs;
             t += r.Uniform(6.0, 12.0) * kDayMs) {
            const double len = r.Uniform(20.0, 60.0) * 60'000.0;
            tr.openings.push_back({t, t + len, r.Uniform(10.0, 20.0)});
        }
        tr.mainsChangeMs = r.Uniform(0.3, 0.7) * spanMs;
        tr.mainsChangeDb = r.Uniform(8.0, 20.0);
    }
    // The weather asked for, drawing nothing (the rest stays as the seed has it).
    for (const auto& w : plan.rains)
        tr.rains.insert(tr.rains.begin(), {w.fromHour * kHourMs, w.toHour * kHourMs, w.db});
    for (const auto& w : plan.winds)
        tr.winds.insert(tr.winds.begin(), {w.fromHour * kHourMs, w.toHour * kHourMs, w.db});
    return tr;
}

// The events planned, each labelled.
PlannedEvents DrawEvents(const EntryPlan& plan, double spanMs, Random& r,
                         std::vector<Label>& labels) {
    // An event left out of the plan draws nothing, so asking for a swarm also changes the numbers
    // a silence in the same plan gets.
    PlannedEvents ev;
    if (plan.swarmLeavesHour) {
        ev.swarmMs = *plan.swarmLeavesHour * kHourMs;
        ev.buildMs = r.Uniform(5.0, 10.0) * kDayMs;
        ev.warbleMaxDb = r.Uniform(6.0, 12.0);
        ev.climbMs = r.Uniform(4.0, 12.0) * kHourMs;
        ev.climbTo = r.Uniform(1.6, 2.2);
        ev.climbDb = r.Uniform(3.0, 6.0);
        ev.afterDb = r.Uniform(3.0, 6.0);
        // The label covers the whole build-up. With departure at hour 48 and a build-up of 6 days
        // it begins 4 days before the history's start.
        labels.push_back({events::Kind::SwarmPreparation,
                          plan.startMs + std::llround(ev.swarmMs - ev.buildMs),
                          plan.startMs + std::llround(ev.swarmMs)});
    }
    if (plan.queenLostHour) {
        ev.queenMs = *plan.queenLostHour * kHourMs;
        ev.roarRampMs = r.Uniform(20.0, 60.0) * 60'000.0;
        ev.roarDb = r.Uniform(6.0, 15.0);
        // Queenlessness lasts to the end of the history, as does a silence below.
        labels.push_back({events::Kind::Queenless, plan.startMs + std::llround(ev.queenMs),
                          plan.startMs + std::llround(spanMs)});
    }
    if (plan.silenceHour) {
        ev.silenceMs = *plan.silenceHour * kHourMs;
        ev.fadeMs = r.Uniform(1.0, 6.0) * kHourMs;
        ev.fadeDb = r.Uniform(25.0, 40.0);
        // Three silences in ten, on average, are a failed microphone; the label is the same for
        // both kinds.
        ev.microphone = r.Uniform() < 0.3;
        labels.push_back({events::Kind::Silence, plan.startMs + std::llround(ev.silenceMs),
                          plan.startMs + std::llround(spanMs)});
    }
    return ev;
}

// Episodes include their start and exclude their end. The pointer leads into the list, so the list
// must not change while it is in use.
const Episode* Within(const std::vector<Episode>& list, double t) {
    for (const Episode& e : list)
        if (t >= e.fromMs && t < e.toMs) return &e;
    return nullptr;
}

// Each gap includes its first hour mark and excludes its last, so two gaps that meet leave no
// entry between them.
bool InGap(const EntryPlan& plan, double at) {
    bool skipped = false;
    for (const auto& [from, to] : plan.gapsHours)
        skipped = skipped || (at >= from * kHourMs && at < to * kHourMs);
    return skipped;
}

// The hum's level and pitch `at` ms from the start: the day's cycle, the
// drift, the swarm's climb and the silence's fade.
Moment ColonyAt(const Traits& c, const Colony& col, const PlannedEvents& ev, double at,
                double timeMs, bool opened, Random& r) {
    const std::vector<double>& driftDb = col.driftDb;
    const std::vector<double>& driftHz = col.driftHz;
    // The day's cycle follows the clock, hence timeMs; drift and events count from the start,
    // hence `at`. The cosine is 1 at peakHour and -1 twelve hours away.
    const double hour = std::fmod(timeMs / kHourMs, 24.0);
    const double cycle = std::cos(2.0 * std::numbers::pi * (hour - c.peakHour) / 24.0);
    const double dayAt = at / kDayMs;
    // `at` must not be negative, or this index would be meaningless; GenerateEntries skips such
    // times. At 2.25 days, d0 is 2 and u 0.25, so the drift is three quarters of value 2 and one
    // quarter of value 3.
    const auto d0 = static_cast<std::size_t>(dayAt);
    const double u = dayAt - static_cast<double>(d0);
    double level = c.humDb + c.daySwingDb * cycle + (1.0 - u) * driftDb[d0] + u * driftDb[d0 + 1] +
                   c.activityDb * r.Normal();
    double f0 = c.f0Hz + c.daySwingHz * cycle + (1.0 - u) * driftHz[d0] + u * driftHz[d0 + 1] +
                1.5 * r.Normal();
    double everything = 0.0;
    if (ev.swarmMs >= 0.0) {
        if (at < ev.swarmMs && at >= ev.swarmMs - ev.climbMs) {
            // Runs from 0 to 1 over the climb. With climbTo at 2, the pitch is half as high again
            // midway and nearly doubled just before the swarm leaves.
            const double v = (at - (ev.swarmMs - ev.climbMs)) / ev.climbMs;
            f0 *= 1.0 + (ev.climbTo - 1.0) * v;
            level += ev.climbDb * v;
        } else if (at >= ev.swarmMs) {
            // From the departure on the pitch is back to its usual course at once, while the level
            // stays lower for the rest of the history.
            level -= ev.afterDb;
        }
    }
    if (ev.silenceMs >= 0.0 && at >= ev.silenceMs) {
        // A failed microphone must also take the floor, mains and weather, so its loss goes into
        // `everything`, which is applied after all sounds are summed.
        if (ev.microphone)
            everything = -ev.fadeDb;
        else
            level -= ev.fadeDb * std::min(1.0, (at - ev.silenceMs) / ev.fadeMs);
    }
    if (opened) level += 3.0;
    return {level, f0, everything};
}

// The colony's own sound: floor, bees and the hum with two harmonics.
void PutHum(const Traits& c, const Colony& col, const Moment& now, std::vector<double>& p) {
    constexpr std::size_t n = journal::kBinCount;
    const double hz = col.hz;
    const std::vector<double>& f = col.f;
    const double peak = FromDb(now.level);
    for (std::size_t k = 0; k < n; ++k)
        p[k] = col.floor[k] + peak * FromDb(c.beesDb) * col.bees[k];
    const double harmonics[3] = {1.0, FromDb(c.harmonic2Db), FromDb(c.harmonic3Db)};
    for (int m = 1; m <= 3; ++m) {
        // The harmonics widen with the square root of their number: the third is about 1.7 times
        // as wide as the fundamental.
        const double centre = m * now.f0, sigma = c.widthHz * std::sqrt(m);
        const double a = peak * harmonics[m - 1];
        // Only bins within four sigma are worked out; beyond that the curve is below 0.0004 of its
        // peak. The indexes are signed because a harmonic may lie partly or wholly outside the
        // stored bins.
        const auto lo = static_cast<std::ptrdiff_t>((centre - 4 * sigma) / hz) - journal::kFirstBin;
        const auto hi = static_cast<std::ptrdiff_t>((centre + 4 * sigma) / hz) - journal::kFirstBin;
        for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, lo);
             k <= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n) - 1, hi); ++k)
            p[static_cast<std::size_t>(k)] +=
                a * Gauss(f[static_cast<std::size_t>(k)], centre, sigma);
    }
}

// The warble: its band's level raised by a growing number of dB.
void AddWarble(const Colony& col, const PlannedEvents& ev, double at, std::vector<double>& p) {
    constexpr std::size_t n = journal::kBinCount;
    const std::vector<double>& f = col.f;
    if (!(ev.swarmMs >= 0.0 && at < ev.swarmMs && at >= ev.swarmMs - ev.buildMs)) return;
    // Grows evenly in dB from 0 at the start of the build-up to warbleMaxDb at the departure.
    const double rise = ev.warbleMaxDb * (at - (ev.swarmMs - ev.buildMs)) / ev.buildMs;
    double band = 0.0, shape = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        if (f[k] >= 225.0 && f[k] < 285.0) {
            band += p[k];
            shape += col.warble[k];
        }
    // Scales the shape so that the band's total power grows by exactly `rise`: at 10 dB the ratio
    // is 10, so nine times the present power is added. The total is measured from p, so the hum
    // must already be there.
    const double scale = shape > 0.0 ? (FromDb(rise) - 1.0) * band / shape : 0.0;
    for (std::size_t k = 0; k < n; ++k)
        p[k] += scale * col.warble[k];
}

// The roar: the floor around 400–700 Hz raised.
void AddRoar(const Colony& col, const PlannedEvents& ev, double at, std::vector<double>& p) {
    constexpr std::size_t n = journal::kBinCount;
    const std::vector<double>& f = col.f;
    if (!(ev.queenMs >= 0.0 && at >= ev.queenMs)) return;
    // A copy, because nth_element reorders what it works on and p must keep its bins in place.
    std::vector<double> band;
    for (std::size_t k = 0; k < n; ++k)
        if (f[k] >= 400.0 && f[k] < 700.0) band.push_back(p[k]);
    if (band.empty()) return;
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                     band.end());
    // The median follows the level between the peaks: a harmonic of the hum inside the band lifts
    // only some bins and hardly moves it, as it would a mean. With an even count it is the upper
    // of the two middle values.
    const double median = band[band.size() / 2];
    // Reaches roarDb after roarRampMs and stays there: with 10 dB and a ramp of 40 minutes it is 5
    // dB after 20 minutes.
    const double rise = ev.roarDb * std::min(1.0, (at - ev.queenMs) / ev.roarRampMs);
    for (std::size_t k = 0; k < n; ++k)
        p[k] += (FromDb(rise) - 1.0) * median * col.roar[k];
}

// What is not the colony, then the scatter of `frames` averaged FFT magnitudes.
void AddTroublesAndNoise(const EntryPlan& plan, const Colony& col, const Troubles& tr,
                         const Episode* opened, double at, const Moment& now, Random& r,
                         std::vector<double>& p) {
    constexpr std::size_t n = journal::kBinCount;
    const std::vector<double>& f = col.f;
    // At least one frame, since the scatter below divides by this.
    const double frames = std::max(1, plan.frames);
    const double mainsGain =
        (tr.mainsChangeMs >= 0.0 && at >= tr.mainsChangeMs) ? FromDb(tr.mainsChangeDb) : 1.0;
    const Episode* raining = Within(tr.rains, at);
    const Episode* blowing = Within(tr.winds, at);
    // The episode's strength is varied afresh for each entry, so steady rain still flickers from
    // one entry to the next. A gain of 0 means no rain.
    const double rainGain = raining ? FromDb(raining->db + 2.0 * r.Normal()) : 0.0;
    const double windGain = blowing ? FromDb(blowing->db + 4.0 * r.Normal()) : 0.0;
    // About one entry in fifty. The draw is skipped altogether when the plan has no ordinary
    // troubles.
    const bool knocked = plan.ordinaryTroubles && r.Uniform() < 0.02;
    const double knock = knocked ? FromDb(now.level + r.Uniform(-15.0, 5.0)) / 10.0 : 0.0;
    const double openGain = opened ? FromDb(opened->db + 2.0 * r.Normal()) : 0.0;
    const double all = FromDb(now.everything);
    for (std::size_t k = 0; k < n; ++k) {
        double q = p[k] + col.mains[k] * mainsGain + col.rain[k] * rainGain +
                   col.wind[k] * windGain +
                   (knock + col.floor[k] * openGain) * (1.0 + 100.0 / f[k]);
        q *= all;
        // The mean of `frames` FFT magnitudes of noise of power q.
        const double mean = std::sqrt(std::numbers::pi * q / 4.0);
        const double sd = std::sqrt((1.0 - std::numbers::pi / 4.0) * q / frames);
        // p changes from power to magnitude here, so nothing that adds power may come after. The
        // normal draw can fall below zero when frames are few, which a magnitude cannot.
        p[k] = std::max(0.0, mean + sd * r.Normal());
    }
}

journal::Entry MakeEntry(const EntryPlan& plan, std::int64_t id, double timeMs,
                         const std::vector<double>& p, Random& r) {
    journal::Entry e;
    e.id = id;
    e.timeMs = std::llround(timeMs);
    e.kind = journal::Kind::Recording;
    e.colony = std::to_string(plan.colony);
    e.colonyNumber = journal::ColonyNumberOf(e.colony);
    e.source = "synth:" + std::to_string(plan.seed);
    // The rate recorded varies by about one part in ten thousand from entry to entry, while
    // hzPerBin keeps the plan's rate, which the bin frequencies were built from.
    e.sampleRate = plan.sampleRate * (1.0 + 1e-4 * r.Normal());
    e.hzPerBin = plan.sampleRate / 2048.0;
    e.smoothWidth = 5;
    e.outputGain = 1.0;
    e.inputSensitivity = 1.0;
    e.frames = plan.frames;
    // Copied, because the caller fills the same buffer again for the next entry.
    e.magnitudes = p;
    e.fitCoefficients.assign(9, 0.0);
    e.levelMinVolts = 1.0;
    e.levelMaxVolts = 4.0;
    return e;
}

} // namespace

EntryHistory GenerateEntries(const EntryPlan& plan) {
    EntryHistory h;
    h.traits = DrawTraits(plan.seed);
    const Traits& c = h.traits;
    // Started from another multiple of the seed than DrawTraits uses, so the history does not
    // repeat the numbers behind the traits.
    Random r(plan.seed * 0x9E3779B97F4A7C15ULL + 1);
    Colony col;
    col.hz = plan.sampleRate / 2048.0;
    col.f.resize(journal::kBinCount);
    for (std::size_t k = 0; k < col.f.size(); ++k)
        col.f[k] = static_cast<double>(journal::kFirstBin + static_cast<std::int32_t>(k)) * col.hz;
    const double spanMs = plan.days * kDayMs;
    // These four share r, and their order fixes what each one gets. The shapes come first because
    // the entries need them, and the events last so that their labels are complete before any
    // entry is made.
    DrawShapes(c, r, col);
    DrawDrift(c, plan.days, r, col);
    const Troubles troubles = DrawTroubles(plan, spanMs, r);
    const PlannedEvents ev = DrawEvents(plan, spanMs, r, h.labels);

    std::vector<double> p(journal::kBinCount);
    const double periodMs = plan.periodMinutes * 60'000.0;
    std::int64_t id = 0;
    // periodMinutes must be above 0, or t would not reach the end.
    for (double t = 0.0; t < spanMs; t += periodMs) {
        // Moves the entry by up to a tenth of the period, but by 6 seconds at most: 1 second for a
        // 10-second period. Neighbours therefore stay in order.
        const double at = t + r.Uniform(-0.1, 0.1) * std::min(periodMs, 60'000.0);
        // The first entry falls away when its jitter is negative. A skipped entry uses no id, so
        // the ids run on without holes across a gap.
        if (InGap(plan, at) || at < 0.0) continue;
        const double timeMs = static_cast<double>(plan.startMs) + at;
        const Episode* opened = Within(troubles.openings, at);
        const Moment now = ColonyAt(c, col, ev, at, timeMs, opened != nullptr, r);
        // PutHum starts the buffer afresh, the warble and roar measure what it holds, and the last
        // step turns it into magnitudes, so these four must keep this order.
        PutHum(c, col, now, p);
        AddWarble(col, ev, at, p);
        AddRoar(col, ev, at, p);
        AddTroublesAndNoise(plan, col, troubles, opened, at, now, r, p);
        h.entries.push_back(MakeEntry(plan, ++id, timeMs, p, r));
    }
    return h;
}

namespace {

// A two-pole resonator driven by unit noise, scaled to unit variance.
struct Resonator {
    double a1 = 0.0, a2 = 0.0, gain = 1.0, y1 = 0.0, y2 = 0.0;
    // Sets the coefficients but leaves y1 and y2 alone, so a resonator can be retuned while it
    // runs without a jump. bandwidthHz must be above 0: that keeps rr below 1, so the ringing dies
    // away and the variance is finite.
    void Tune(double hz, double bandwidthHz, double rate) {
        const double rr = std::exp(-std::numbers::pi * bandwidthHz / rate);
        const double w = 2.0 * std::numbers::pi * hz / rate;
        a1 = 2.0 * rr * std::cos(w);
        a2 = -rr * rr;
        // The variance the output settles at for unit noise with these two coefficients; the gain
        // divides it out, so a narrow resonance is no louder than a wide one.
        const double variance = (1.0 - a2) / ((1.0 + a2) * ((1.0 - a2) * (1.0 - a2) - a1 * a1));
        gain = 1.0 / std::sqrt(variance);
    }
    double Step(double x) {
        const double y = a1 * y1 + a2 * y2 + x;
        y2 = y1;
        y1 = y;
        // Only the returned value is scaled. y1 and y2 hold the raw output, or the gain would feed
        // back into the resonance.
        return gain * y;
    }
};

// The fundamental's peak per hertz.
double PeakDensity(const Traits& c) {
    return 1.0 / (std::sqrt(2.0 * std::numbers::pi) * c.widthHz);
}

// The hum: the fundamental and two harmonics as noise through resonators,
// its pitch wandering a little; and the bees' broadband part. Its power.
double AddHum(const Traits& c, double rate, Random& r, std::vector<float>& samples) {
    const std::size_t n = samples.size();
    const double harmonics[3] = {1.0, FromDb(c.harmonic2Db), FromDb(c.harmonic3Db)};
    double humPower = 0.0;
    Resonator res[3], broad;
    double amp[3];
    for (int m = 0; m < 3; ++m) {
        // A harmonic near or above half the sample rate would fold back to a wrong pitch, so it is
        // left out: at 1600 samples per second the limit is 720 Hz, and a third harmonic at 750 Hz
        // is silent.
        amp[m] = (m + 1) * c.f0Hz < 0.45 * rate ? std::sqrt(harmonics[m]) : 0.0;
        humPower += amp[m] * amp[m];
    }
    // The bees' part against the fundamental's peak.
    const double beesPower =
        PeakDensity(c) * FromDb(c.beesDb) * 200.0 * std::sqrt(2.0 * std::numbers::pi);
    const double beesAmp = std::sqrt(beesPower);
    humPower += beesPower;
    broad.Tune(350.0, 300.0, rate);
    double f0 = c.f0Hz, wander = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 1024 == 0) {
            // The pull back towards 0 keeps the wander small: it settles at a spread of about 1.5
            // Hz. Doing this once per 1024 samples also saves the costly retuning on the others.
            wander = 0.98 * wander + 0.3 * r.Normal();
            f0 = c.f0Hz + wander;
            for (int m = 0; m < 3; ++m)
                res[m].Tune((m + 1) * f0, 2.0 * c.widthHz * std::sqrt(m + 1.0), rate);
        }
        double v = beesAmp * broad.Step(r.Noise());
        for (int m = 0; m < 3; ++m)
            if (amp[m] > 0.0) v += amp[m] * res[m].Step(r.Noise());
        samples[i] = static_cast<float>(v);
    }
    return humPower;
}

// The ambient floor: white, at floorDensity per hertz.
void AddFloor(double floorDensity, double rate, Random& r, std::vector<float>& samples) {
    const double nyquist = 0.5 * rate;
    // White noise spreads its power evenly up to half the rate, so density times that width is the
    // total power, and its root the amplitude.
    const double floorAmp = std::sqrt(floorDensity * nyquist);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += static_cast<float>(floorAmp * r.Noise());
}

// The mains hum, stepping up once in ordinary sound.
void AddMains(const StreamPlan& plan, const Traits& c, double floorDensity, Random& r,
              std::vector<float>& samples) {
    const double rate = plan.sampleRate;
    const std::size_t n = samples.size();
    // The floor's power in a band about 1.35 Hz wide, whatever the plan's sample rate; the mains
    // lines are set in dB above it.
    const double binPower = floorDensity * 2767.5675675675675 / 2048.0;
    // Without ordinary troubles the step lies at a time no stream reaches, so the gain stays 1.
    const double stepAt = plan.ordinaryTroubles ? r.Uniform(0.2, 0.8) * plan.seconds : 1e300;
    // An amplitude gain, hence the 20: a step of 20 dB makes the samples ten times as large.
    const double stepGain = std::pow(10.0, r.Uniform(8.0, 20.0) / 20.0);
    for (int m = 1; m <= 7; ++m) {
        if (50.0 * m >= 0.45 * rate) break;
        // A sine of amplitude a has power a²/2, hence the 2. The 0.55 for even lines is an
        // amplitude, about 0.3 in power, the same cut DrawShapes makes.
        const double a = std::sqrt(2.0 * binPower * FromDb(c.mainsDb - 3.0 * (m - 1))) *
                         (m % 2 == 1 ? 1.0 : 0.55);
        const double w = 2.0 * std::numbers::pi * 50.0 * m / rate;
        const double phase = r.Uniform(0.0, 2.0 * std::numbers::pi);
        for (std::size_t i = 0; i < n; ++i) {
            const double g = static_cast<double>(i) / rate >= stepAt ? stepGain : 1.0;
            samples[i] += static_cast<float>(g * a * std::sin(w * static_cast<double>(i) + phase));
        }
    }
}

// Rain: drops, each a short decaying burst of noise.
void AddRain(const StreamPlan& plan, double floorDensity, Random& r, std::vector<float>& samples) {
    const double rate = plan.sampleRate;
    const std::size_t n = samples.size();
    // Starts within the first 0.6 of the stream and lasts at most 0.4 of it, so the rain ends no
    // later than the stream does.
    const double rainFrom = r.Uniform(0.0, 0.6) * plan.seconds;
    const double rainTo = rainFrom + r.Uniform(0.2, 0.4) * plan.seconds;
    const double dropsPerS = r.Uniform(50.0, 400.0);
    const double nyquist = 0.5 * rate;
    const double rainAmp = std::sqrt(floorDensity * nyquist * FromDb(r.Uniform(5.0, 20.0)));
    // A drop fades to about 37 % in 2 milliseconds.
    const double decay = std::exp(-1.0 / (0.002 * rate));
    double env = 0.0;
    for (auto i = static_cast<std::size_t>(rainFrom * rate);
         i < n && static_cast<double>(i) < rainTo * rate; ++i) {
        // The chance of a drop at this one sample: 200 drops a second at 8000 samples a second
        // make 1 in 40. A drop adds to what is left of earlier ones, so dense rain piles up.
        if (r.Uniform() < dropsPerS / rate) env += r.Uniform(0.5, 2.0);
        env *= decay;
        samples[i] += static_cast<float>(rainAmp * env * r.Noise());
    }
}

// Wind: low-passed noise in gusts.
void AddWind(const StreamPlan& plan, double floorDensity, Random& r, std::vector<float>& samples) {
    const double rate = plan.sampleRate;
    const std::size_t n = samples.size();
    const double windFrom = r.Uniform(0.0, 0.6) * plan.seconds;
    const double windTo = windFrom + r.Uniform(0.2, 0.4) * plan.seconds;
    const double windAmp = std::sqrt(floorDensity * 70.0 * FromDb(r.Uniform(10.0, 30.0)));
    const double pole = std::exp(-2.0 * std::numbers::pi * 60.0 / rate);
    const double gust = r.Uniform(0.05, 0.3);
    double w1 = 0.0, w2 = 0.0;
    const double norm = std::sqrt((1.0 - pole * pole) * (1.0 - pole * pole) / (1.0 + pole * pole));
    for (auto i = static_cast<std::size_t>(windFrom * rate);
         i < n && static_cast<double>(i) < windTo * rate; ++i) {
        // Two equal low-pass steps in a row, the second fed by the first, so high frequencies fall
        // off twice as steeply as with one.
        w1 = pole * w1 + r.Noise();
        w2 = pole * w2 + w1;
        // The gusts swing the amplitude between 0.4 and 1.6, once in about 3 to 20 seconds.
        const double g =
            1.0 + 0.6 * std::sin(2.0 * std::numbers::pi * gust * static_cast<double>(i) / rate);
        samples[i] += static_cast<float>(windAmp * g * norm * w2);
    }
}

// Knocks: a thump and a click, 10–25 dB over the hum.
void AddKnocks(const StreamPlan& plan, double humPower, Random& r, Stream& s) {
    const double rate = plan.sampleRate;
    const std::size_t n = s.samples.size();
    // The first knock comes after 5 seconds at the earliest and the last at least a second before
    // the end, so a stream of 6 seconds or less has none.
    for (double t = r.Uniform(5.0, 60.0); t < plan.seconds - 1.0; t += r.Uniform(20.0, 120.0)) {
        const double tau = r.Uniform(0.01, 0.025);
        const double amp = std::sqrt(humPower * FromDb(r.Uniform(10.0, 25.0)));
        Resonator thump;
        thump.Tune(r.Uniform(100.0, 250.0), 40.0, rate);
        const auto from = static_cast<std::size_t>(t * rate);
        // Six time constants, by which the burst has faded to about 0.25 %. With tau at 0.02 it is
        // 0.12 seconds long, and its label, four time constants, covers 0.08.
        const auto len = static_cast<std::size_t>(6.0 * tau * rate);
        for (std::size_t i = 0; i < len && from + i < n; ++i) {
            const double e = std::exp(-static_cast<double>(i) / (tau * rate));
            // Noise for the click and resonance for the thump in equal parts: 0.7 squared twice is
            // 0.98, so together they keep about the power amp stands for.
            s.samples[from + i] +=
                static_cast<float>(amp * e * (0.7 * r.Noise() + 0.7 * thump.Step(r.Noise())));
        }
        s.labels.push_back({events::Kind::Disturbance, t, t + 4.0 * tau, 0.0});
    }
}

// The toots and quacks in the order they come, shuffled.
std::vector<events::Kind> DrawBoutOrder(const StreamPlan& plan, Random& r) {
    std::vector<events::Kind> bouts(static_cast<std::size_t>(plan.toots), events::Kind::Toot);
    bouts.insert(bouts.end(), static_cast<std::size_t>(plan.quacks), events::Kind::Quack);
    // A Fisher-Yates shuffle from the back: each place swaps with itself or one before it. With no
    // bouts, or one, the loop does not run.
    for (std::size_t i = bouts.size(); i > 1; --i)
        std::swap(bouts[i - 1], bouts[static_cast<std::size_t>(r.Next() % i)]);
    return bouts;
}

// A bout's pulses (start, length, from the bout's start); `t` is where the
// last one ends.
std::vector<std::pair<double, double>> DrawPulses(bool toot, Random& r, double& t) {
    std::vector<std::pair<double, double>> pulses;
    t = 0.0;
    if (toot) {
        // A toot opens with one long pulse, followed by 2 to 8 short ones; a quack has 3 to 12
        // short ones only.
        pulses.push_back({0.0, r.Uniform(0.8, 1.2)});
        t = pulses.back().second;
        const int more = 2 + static_cast<int>(r.Next() % 7);
        for (int k = 0; k < more; ++k) {
            t += r.Uniform(0.08, 0.2);
            pulses.push_back({t, r.Uniform(0.2, 0.3)});
            t += pulses.back().second;
        }
    } else {
        const int count = 3 + static_cast<int>(r.Next() % 10);
        for (int k = 0; k < count; ++k) {
            // No pause before the first pulse, so a bout begins exactly at its labelled start. No
            // pause follows the last one either, so t is the bout's true length.
            if (k > 0) t += r.Uniform(0.05, 0.15);
            pulses.push_back({t, r.Uniform(0.08, 0.18)});
            t += pulses.back().second;
        }
    }
    return pulses;
}

// One pulse at `hz` (its three harmonics' amplitudes `amps`) from sample
// `from` on, `len` samples long.
void AddPulse(std::size_t from, std::size_t len, double hz, const double (&amps)[3], double vibrato,
              double rate, std::vector<float>& samples) {
    const std::size_t n = samples.size();
    // Ten milliseconds of fading in and out at either end, without which each pulse would begin
    // and stop with a click.
    const double ramp = 0.01 * rate;
    double phase = 0.0;
    for (std::size_t i = 0; i < len && from + i < n; ++i) {
        const double x = static_cast<double>(i);
        const double env = std::min({1.0, x / ramp, (static_cast<double>(len) - x) / ramp});
        // A slight rise through the pulse and a vibrato.
        const double fNow = hz * (1.0 + 0.03 * x / static_cast<double>(len)) *
                            (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * vibrato * x / rate));
        // The phase is summed sample by sample because the pitch keeps changing; working it out
        // from fNow and the time would make the wave jump. The harmonics use multiples of the same
        // phase and so stay in step.
        phase += 2.0 * std::numbers::pi * fNow / rate;
        double v = 0.0;
        for (int m = 0; m < 3; ++m)
            if ((m + 1) * fNow < 0.45 * rate) v += amps[m] * std::sin((m + 1) * phase);
        samples[from + i] += static_cast<float>(env * v);
    }
}

// Piping: bouts spread evenly, each at a random place in its share.
void AddPiping(const StreamPlan& plan, double humPower, Random& r, Stream& s) {
    const double rate = plan.sampleRate;
    const std::vector<events::Kind> bouts = DrawBoutOrder(plan, r);
    // With no bouts there is nothing to divide by, and the loop below does not run.
    const double share = bouts.empty() ? 0.0 : plan.seconds / static_cast<double>(bouts.size());
    for (std::size_t b = 0; b < bouts.size(); ++b) {
        const bool toot = bouts[b] == events::Kind::Toot;
        const double hz = toot ? r.Uniform(400.0, 550.0) : r.Uniform(320.0, 380.0);
        double t = 0.0;
        const std::vector<std::pair<double, double>> pulses = DrawPulses(toot, r, t);
        // Leaves 2 seconds free at both ends of the share. A bout of 5 seconds in a share of 20
        // has room 11, so it starts 2 to 13 seconds in and ends by 18. In a share too short for
        // this it starts at 2 seconds and may run into the next.
        const double room = std::max(0.0, share - t - 4.0);
        const double start = static_cast<double>(b) * share + 2.0 + r.Uniform(0.0, room);
        // Harmonics: a toot is purer, a quack harsher.
        const double h2 = FromDb(toot ? -r.Uniform(6.0, 10.0) : -r.Uniform(3.0, 6.0));
        const double h3 = FromDb(toot ? -r.Uniform(12.0, 18.0) : -r.Uniform(6.0, 10.0));
        const double power = humPower * FromDb(r.Uniform(plan.pipingLowDb, plan.pipingHighDb));
        // Splits the power between three sines whose own powers are half their squared amplitudes,
        // so that together they come to `power`.
        const double a1 = std::sqrt(2.0 * power / (1.0 + h2 + h3));
        const double amps[3] = {a1, a1 * std::sqrt(h2), a1 * std::sqrt(h3)};
        const double vibrato = r.Uniform(3.0, 7.0);
        for (const auto& [offset, length] : pulses)
            AddPulse(static_cast<std::size_t>((start + offset) * rate),
                     static_cast<std::size_t>(length * rate), hz, amps, vibrato, rate, s.samples);
        // The pitch in the label is the one each pulse starts from, before its rise of up to 3 %
        // and its vibrato.
        s.labels.push_back({bouts[b], start, start + t, hz});
    }
}

} // namespace

Stream GenerateStream(const StreamPlan& plan) {
    Stream s;
    s.sampleRate = plan.sampleRate;
    const Traits c = DrawTraits(plan.seed);
    Random r(plan.seed * 0xD1B54A32D192ED03ULL + 5);
    const double rate = plan.sampleRate;
    const auto n = static_cast<std::size_t>(plan.seconds * rate);
    s.samples.assign(n, 0.0f);

    // Comes first: it fills the samples that the others add to, and the knocks and the piping need
    // its result.
    const double humPower = AddHum(c, rate, r, s.samples);
    // The floor SNR below the fundamental's peak density.
    const double floorDensity = PeakDensity(c) * FromDb(-c.snrDb);
    AddFloor(floorDensity, rate, r, s.samples);
    AddMains(plan, c, floorDensity, r, s.samples);
    // Leaving these out also leaves out their draws, so the same seed then pipes at other times
    // and pitches.
    if (plan.ordinaryTroubles) {
        AddRain(plan, floorDensity, r, s.samples);
        AddWind(plan, floorDensity, r, s.samples);
        AddKnocks(plan, humPower, r, s);
    }
    AddPiping(plan, humPower, r, s);
    // Knocks and piping each add their labels in a run of their own, so the two are brought into
    // one order of time here.
    std::sort(s.labels.begin(), s.labels.end(),
              [](const StreamLabel& a, const StreamLabel& b) { return a.startS < b.startS; });
    return s;
}

} // namespace synth
