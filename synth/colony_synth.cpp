#include "synth/colony_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

constexpr double kHourMs = 3'600'000.0;
constexpr double kDayMs = 86'400'000.0;

std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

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

Random::Random(std::uint64_t seed) {
    std::uint64_t x = seed;
    for (auto& s : s_)
        s = SplitMix(x);
}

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

double Random::Uniform() {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

double Random::Normal() {
    const double u = 1.0 - Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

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

EntryHistory GenerateEntries(const EntryPlan& plan) {
    EntryHistory h;
    h.traits = DrawTraits(plan.seed);
    const Traits& c = h.traits;
    Random r(plan.seed * 0x9E3779B97F4A7C15ULL + 1);
    const double hz = plan.sampleRate / 2048.0;
    constexpr std::size_t n = journal::kBinCount;
    std::vector<double> f(n);
    for (std::size_t k = 0; k < n; ++k)
        f[k] = static_cast<double>(journal::kFirstBin + static_cast<std::int32_t>(k)) * hz;
    const double spanMs = plan.days * kDayMs;

    // The colony's fixed shapes: floor, bees' broadband, mains lines, rain,
    // wind, and where its warble and roar would sit.
    const double floorDb = c.humDb - c.snrDb;
    std::vector<double> floor(n), bees(n), mains(n, 0.0), rain(n), wind(n), warble(n), roar(n);
    const double warbleHz = r.Uniform(250.0, 260.0), warbleWidth = r.Uniform(22.0, 28.0);
    const double roarHz = r.Uniform(500.0, 600.0), roarWidth = r.Uniform(100.0, 150.0);
    for (std::size_t k = 0; k < n; ++k) {
        floor[k] = FromDb(floorDb) * (1.0 + 100.0 / f[k]);
        bees[k] = Gauss(f[k], 350.0, 200.0);
        rain[k] = FromDb(floorDb) * std::pow(f[k] / 300.0, -0.3);
        wind[k] = FromDb(floorDb) / (1.0 + std::pow(f[k] / 70.0, 4.0));
        // The warble fills its band: flat, with soft edges.
        const double outside = std::max(0.0, std::fabs(f[k] - warbleHz) - warbleWidth);
        warble[k] = Gauss(outside, 0.0, 5.0);
        roar[k] = Gauss(f[k], roarHz, roarWidth);
    }
    for (int m = 1; m <= 7; ++m) {
        const double line = FromDb(floorDb + c.mainsDb - 3.0 * (m - 1) + r.Uniform(-4.0, 4.0)) *
                            (m % 2 == 1 ? 1.0 : 0.3);
        for (std::size_t k = 0; k < n; ++k)
            mains[k] += line * Gauss(f[k], 50.0 * m, 0.6 * hz);
    }

    // Day-to-day drift: random walks, one step a day, followed linearly.
    const auto days = static_cast<std::size_t>(std::ceil(plan.days)) + 2;
    std::vector<double> driftDb(days), driftHz(days);
    for (std::size_t d = 1; d < days; ++d) {
        driftDb[d] = std::clamp(driftDb[d - 1] + c.driftDbPerDay * r.Normal(), -6.0, 6.0);
        driftHz[d] = std::clamp(driftHz[d - 1] + c.driftHzPerDay * r.Normal(), -20.0, 20.0);
    }

    // The ordinary troubles.
    std::vector<Episode> rains, winds, openings;
    double mainsChangeMs = -1.0, mainsChangeDb = 0.0;
    if (plan.ordinaryTroubles) {
        for (double t = r.Uniform(0.0, 4.0) * kDayMs; t < spanMs;
             t += r.Uniform(1.5, 5.0) * kDayMs) {
            const double len = r.Uniform(1.0, 10.0) * kHourMs;
            rains.push_back({t, t + len, r.Uniform(5.0, 25.0)});
        }
        for (double t = r.Uniform(0.0, 3.0) * kDayMs; t < spanMs;
             t += r.Uniform(1.0, 4.0) * kDayMs) {
            const double len = r.Uniform(2.0, 12.0) * kHourMs;
            winds.push_back({t, t + len, r.Uniform(10.0, 30.0)});
        }
        for (double t = r.Uniform(2.0, 9.0) * kDayMs; t < spanMs;
             t += r.Uniform(6.0, 12.0) * kDayMs) {
            const double len = r.Uniform(20.0, 60.0) * 60'000.0;
            openings.push_back({t, t + len, r.Uniform(10.0, 20.0)});
        }
        mainsChangeMs = r.Uniform(0.3, 0.7) * spanMs;
        mainsChangeDb = r.Uniform(8.0, 20.0);
    }
    // The weather asked for, drawing nothing (the rest stays as the seed has it).
    for (const auto& w : plan.rains)
        rains.insert(rains.begin(), {w.fromHour * kHourMs, w.toHour * kHourMs, w.db});
    for (const auto& w : plan.winds)
        winds.insert(winds.begin(), {w.fromHour * kHourMs, w.toHour * kHourMs, w.db});
    const auto within = [](const std::vector<Episode>& list, double t) -> const Episode* {
        for (const Episode& e : list)
            if (t >= e.fromMs && t < e.toMs) return &e;
        return nullptr;
    };

    // The events.
    double swarmMs = -1.0, buildMs = 0.0, warbleMaxDb = 0.0, climbMs = 0.0, climbTo = 1.0,
           climbDb = 0.0, afterDb = 0.0;
    if (plan.swarmLeavesHour) {
        swarmMs = *plan.swarmLeavesHour * kHourMs;
        buildMs = r.Uniform(5.0, 10.0) * kDayMs;
        warbleMaxDb = r.Uniform(6.0, 12.0);
        climbMs = r.Uniform(4.0, 12.0) * kHourMs;
        climbTo = r.Uniform(1.6, 2.2);
        climbDb = r.Uniform(3.0, 6.0);
        afterDb = r.Uniform(3.0, 6.0);
        h.labels.push_back({events::Kind::SwarmPreparation,
                            plan.startMs + std::llround(swarmMs - buildMs),
                            plan.startMs + std::llround(swarmMs)});
    }
    double queenMs = -1.0, roarRampMs = 0.0, roarDb = 0.0;
    if (plan.queenLostHour) {
        queenMs = *plan.queenLostHour * kHourMs;
        roarRampMs = r.Uniform(20.0, 60.0) * 60'000.0;
        roarDb = r.Uniform(6.0, 15.0);
        h.labels.push_back({events::Kind::Queenless, plan.startMs + std::llround(queenMs),
                            plan.startMs + std::llround(spanMs)});
    }
    double silenceMs = -1.0, fadeMs = 0.0, fadeDb = 0.0;
    bool microphone = false;
    if (plan.silenceHour) {
        silenceMs = *plan.silenceHour * kHourMs;
        fadeMs = r.Uniform(1.0, 6.0) * kHourMs;
        fadeDb = r.Uniform(25.0, 40.0);
        microphone = r.Uniform() < 0.3;
        h.labels.push_back({events::Kind::Silence, plan.startMs + std::llround(silenceMs),
                            plan.startMs + std::llround(spanMs)});
    }

    std::vector<double> p(n);
    const double periodMs = plan.periodMinutes * 60'000.0;
    const double frames = std::max(1, plan.frames);
    std::int64_t id = 0;
    for (double t = 0.0; t < spanMs; t += periodMs) {
        const double at = t + r.Uniform(-0.1, 0.1) * std::min(periodMs, 60'000.0);
        bool skipped = false;
        for (const auto& [from, to] : plan.gapsHours)
            skipped = skipped || (at >= from * kHourMs && at < to * kHourMs);
        if (skipped || at < 0.0) continue;
        const double timeMs = static_cast<double>(plan.startMs) + at;
        const double hour = std::fmod(timeMs / kHourMs, 24.0);
        const double cycle = std::cos(2.0 * std::numbers::pi * (hour - c.peakHour) / 24.0);
        const double dayAt = at / kDayMs;
        const auto d0 = static_cast<std::size_t>(dayAt);
        const double u = dayAt - static_cast<double>(d0);
        double level = c.humDb + c.daySwingDb * cycle + (1.0 - u) * driftDb[d0] +
                       u * driftDb[d0 + 1] + c.activityDb * r.Normal();
        double f0 = c.f0Hz + c.daySwingHz * cycle + (1.0 - u) * driftHz[d0] + u * driftHz[d0 + 1] +
                    1.5 * r.Normal();
        double everything = 0.0; // a failed microphone takes all of it
        if (swarmMs >= 0.0) {
            if (at < swarmMs && at >= swarmMs - climbMs) {
                const double v = (at - (swarmMs - climbMs)) / climbMs;
                f0 *= 1.0 + (climbTo - 1.0) * v;
                level += climbDb * v;
            } else if (at >= swarmMs) {
                level -= afterDb;
            }
        }
        if (silenceMs >= 0.0 && at >= silenceMs) {
            if (microphone)
                everything = -fadeDb;
            else
                level -= fadeDb * std::min(1.0, (at - silenceMs) / fadeMs);
        }
        const Episode* opened = within(openings, at);
        if (opened) level += 3.0;

        // The colony's own sound.
        const double peak = FromDb(level);
        for (std::size_t k = 0; k < n; ++k)
            p[k] = floor[k] + peak * FromDb(c.beesDb) * bees[k];
        const double harmonics[3] = {1.0, FromDb(c.harmonic2Db), FromDb(c.harmonic3Db)};
        for (int m = 1; m <= 3; ++m) {
            const double centre = m * f0, sigma = c.widthHz * std::sqrt(m);
            const double a = peak * harmonics[m - 1];
            const auto lo =
                static_cast<std::ptrdiff_t>((centre - 4 * sigma) / hz) - journal::kFirstBin;
            const auto hi =
                static_cast<std::ptrdiff_t>((centre + 4 * sigma) / hz) - journal::kFirstBin;
            for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, lo);
                 k <= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n) - 1, hi); ++k)
                p[static_cast<std::size_t>(k)] +=
                    a * Gauss(f[static_cast<std::size_t>(k)], centre, sigma);
        }
        // The warble: its band's level raised by a growing number of dB.
        if (swarmMs >= 0.0 && at < swarmMs && at >= swarmMs - buildMs) {
            const double rise = warbleMaxDb * (at - (swarmMs - buildMs)) / buildMs;
            double band = 0.0, shape = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                if (f[k] >= 225.0 && f[k] < 285.0) {
                    band += p[k];
                    shape += warble[k];
                }
            const double scale = shape > 0.0 ? (FromDb(rise) - 1.0) * band / shape : 0.0;
            for (std::size_t k = 0; k < n; ++k)
                p[k] += scale * warble[k];
        }
        // The roar: the floor around 400–700 Hz raised.
        if (queenMs >= 0.0 && at >= queenMs) {
            std::vector<double> band;
            for (std::size_t k = 0; k < n; ++k)
                if (f[k] >= 400.0 && f[k] < 700.0) band.push_back(p[k]);
            if (!band.empty()) {
                std::nth_element(band.begin(),
                                 band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                                 band.end());
                const double median = band[band.size() / 2];
                const double rise = roarDb * std::min(1.0, (at - queenMs) / roarRampMs);
                for (std::size_t k = 0; k < n; ++k)
                    p[k] += (FromDb(rise) - 1.0) * median * roar[k];
            }
        }
        // What is not the colony.
        const double mainsGain =
            (mainsChangeMs >= 0.0 && at >= mainsChangeMs) ? FromDb(mainsChangeDb) : 1.0;
        const Episode* raining = within(rains, at);
        const Episode* blowing = within(winds, at);
        const double rainGain = raining ? FromDb(raining->db + 2.0 * r.Normal()) : 0.0;
        const double windGain = blowing ? FromDb(blowing->db + 4.0 * r.Normal()) : 0.0;
        const bool knocked = plan.ordinaryTroubles && r.Uniform() < 0.02;
        const double knock = knocked ? FromDb(level + r.Uniform(-15.0, 5.0)) / 10.0 : 0.0;
        const double openGain = opened ? FromDb(opened->db + 2.0 * r.Normal()) : 0.0;
        const double all = FromDb(everything);
        for (std::size_t k = 0; k < n; ++k) {
            double q = p[k] + mains[k] * mainsGain + rain[k] * rainGain + wind[k] * windGain +
                       (knock + floor[k] * openGain) * (1.0 + 100.0 / f[k]);
            q *= all;
            // The mean of `frames` FFT magnitudes of noise of power q.
            const double mean = std::sqrt(std::numbers::pi * q / 4.0);
            const double sd = std::sqrt((1.0 - std::numbers::pi / 4.0) * q / frames);
            p[k] = std::max(0.0, mean + sd * r.Normal());
        }

        journal::Entry e;
        e.id = ++id;
        e.timeMs = std::llround(timeMs);
        e.kind = journal::Kind::Recording;
        e.colony = std::to_string(plan.colony);
        e.colonyNumber = journal::ColonyNumberOf(e.colony);
        e.source = "synth:" + std::to_string(plan.seed);
        e.sampleRate = plan.sampleRate * (1.0 + 1e-4 * r.Normal());
        e.hzPerBin = plan.sampleRate / 2048.0;
        e.smoothWidth = 5;
        e.outputGain = 1.0;
        e.inputSensitivity = 1.0;
        e.frames = plan.frames;
        e.magnitudes = p;
        e.fitCoefficients.assign(9, 0.0);
        e.levelMinVolts = 1.0;
        e.levelMaxVolts = 4.0;
        h.entries.push_back(std::move(e));
    }
    return h;
}

namespace {

// A two-pole resonator driven by unit noise, scaled to unit variance.
struct Resonator {
    double a1 = 0.0, a2 = 0.0, gain = 1.0, y1 = 0.0, y2 = 0.0;
    void Tune(double hz, double bandwidthHz, double rate) {
        const double rr = std::exp(-std::numbers::pi * bandwidthHz / rate);
        const double w = 2.0 * std::numbers::pi * hz / rate;
        a1 = 2.0 * rr * std::cos(w);
        a2 = -rr * rr;
        const double variance = (1.0 - a2) / ((1.0 + a2) * ((1.0 - a2) * (1.0 - a2) - a1 * a1));
        gain = 1.0 / std::sqrt(variance);
    }
    double Step(double x) {
        const double y = a1 * y1 + a2 * y2 + x;
        y2 = y1;
        y1 = y;
        return gain * y;
    }
};

} // namespace

Stream GenerateStream(const StreamPlan& plan) {
    Stream s;
    s.sampleRate = plan.sampleRate;
    const Traits c = DrawTraits(plan.seed);
    Random r(plan.seed * 0xD1B54A32D192ED03ULL + 5);
    const double rate = plan.sampleRate;
    const auto n = static_cast<std::size_t>(plan.seconds * rate);
    s.samples.assign(n, 0.0f);
    const double nyquist = 0.5 * rate;

    // The hum: the fundamental and two harmonics as noise through
    // resonators, its pitch wandering a little; and the bees' broadband part.
    const double harmonics[3] = {1.0, FromDb(c.harmonic2Db), FromDb(c.harmonic3Db)};
    double humPower = 0.0;
    {
        Resonator res[3], broad;
        double amp[3];
        for (int m = 0; m < 3; ++m) {
            amp[m] = (m + 1) * c.f0Hz < 0.45 * rate ? std::sqrt(harmonics[m]) : 0.0;
            humPower += amp[m] * amp[m];
        }
        // The fundamental's peak per hertz, and the bees' part against it.
        const double peakDensity = 1.0 / (std::sqrt(2.0 * std::numbers::pi) * c.widthHz);
        const double beesPower =
            peakDensity * FromDb(c.beesDb) * 200.0 * std::sqrt(2.0 * std::numbers::pi);
        const double beesAmp = std::sqrt(beesPower);
        humPower += beesPower;
        broad.Tune(350.0, 300.0, rate);
        double f0 = c.f0Hz, wander = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i % 1024 == 0) {
                wander = 0.98 * wander + 0.3 * r.Normal();
                f0 = c.f0Hz + wander;
                for (int m = 0; m < 3; ++m)
                    res[m].Tune((m + 1) * f0, 2.0 * c.widthHz * std::sqrt(m + 1.0), rate);
            }
            double v = beesAmp * broad.Step(r.Noise());
            for (int m = 0; m < 3; ++m)
                if (amp[m] > 0.0) v += amp[m] * res[m].Step(r.Noise());
            s.samples[i] = static_cast<float>(v);
        }
        // The ambient floor: white, SNR below the fundamental's peak density.
        const double floorDensity = peakDensity * FromDb(-c.snrDb);
        const double floorAmp = std::sqrt(floorDensity * nyquist);
        for (std::size_t i = 0; i < n; ++i)
            s.samples[i] += static_cast<float>(floorAmp * r.Noise());

        // The mains hum, stepping up once in ordinary sound.
        const double binPower = floorDensity * 2767.5675675675675 / 2048.0;
        const double stepAt = plan.ordinaryTroubles ? r.Uniform(0.2, 0.8) * plan.seconds : 1e300;
        const double stepGain = std::pow(10.0, r.Uniform(8.0, 20.0) / 20.0);
        for (int m = 1; m <= 7; ++m) {
            if (50.0 * m >= 0.45 * rate) break;
            const double a = std::sqrt(2.0 * binPower * FromDb(c.mainsDb - 3.0 * (m - 1))) *
                             (m % 2 == 1 ? 1.0 : 0.55);
            const double w = 2.0 * std::numbers::pi * 50.0 * m / rate;
            const double phase = r.Uniform(0.0, 2.0 * std::numbers::pi);
            for (std::size_t i = 0; i < n; ++i) {
                const double g = static_cast<double>(i) / rate >= stepAt ? stepGain : 1.0;
                s.samples[i] +=
                    static_cast<float>(g * a * std::sin(w * static_cast<double>(i) + phase));
            }
        }

        if (plan.ordinaryTroubles) {
            // Rain: drops, each a short decaying burst of noise.
            const double rainFrom = r.Uniform(0.0, 0.6) * plan.seconds;
            const double rainTo = rainFrom + r.Uniform(0.2, 0.4) * plan.seconds;
            const double dropsPerS = r.Uniform(50.0, 400.0);
            const double rainAmp = std::sqrt(floorDensity * nyquist * FromDb(r.Uniform(5.0, 20.0)));
            const double decay = std::exp(-1.0 / (0.002 * rate));
            double env = 0.0;
            for (auto i = static_cast<std::size_t>(rainFrom * rate);
                 i < n && static_cast<double>(i) < rainTo * rate; ++i) {
                if (r.Uniform() < dropsPerS / rate) env += r.Uniform(0.5, 2.0);
                env *= decay;
                s.samples[i] += static_cast<float>(rainAmp * env * r.Noise());
            }
            // Wind: low-passed noise in gusts.
            const double windFrom = r.Uniform(0.0, 0.6) * plan.seconds;
            const double windTo = windFrom + r.Uniform(0.2, 0.4) * plan.seconds;
            const double windAmp = std::sqrt(floorDensity * 70.0 * FromDb(r.Uniform(10.0, 30.0)));
            const double pole = std::exp(-2.0 * std::numbers::pi * 60.0 / rate);
            const double gust = r.Uniform(0.05, 0.3);
            double w1 = 0.0, w2 = 0.0;
            const double norm =
                std::sqrt((1.0 - pole * pole) * (1.0 - pole * pole) / (1.0 + pole * pole));
            for (auto i = static_cast<std::size_t>(windFrom * rate);
                 i < n && static_cast<double>(i) < windTo * rate; ++i) {
                w1 = pole * w1 + r.Noise();
                w2 = pole * w2 + w1;
                const double g = 1.0 + 0.6 * std::sin(2.0 * std::numbers::pi * gust *
                                                      static_cast<double>(i) / rate);
                s.samples[i] += static_cast<float>(windAmp * g * norm * w2);
            }
            // Knocks: a thump and a click, 10–25 dB over the hum.
            for (double t = r.Uniform(5.0, 60.0); t < plan.seconds - 1.0;
                 t += r.Uniform(20.0, 120.0)) {
                const double tau = r.Uniform(0.01, 0.025);
                const double amp = std::sqrt(humPower * FromDb(r.Uniform(10.0, 25.0)));
                Resonator thump;
                thump.Tune(r.Uniform(100.0, 250.0), 40.0, rate);
                const auto from = static_cast<std::size_t>(t * rate);
                const auto len = static_cast<std::size_t>(6.0 * tau * rate);
                for (std::size_t i = 0; i < len && from + i < n; ++i) {
                    const double e = std::exp(-static_cast<double>(i) / (tau * rate));
                    s.samples[from + i] += static_cast<float>(
                        amp * e * (0.7 * r.Noise() + 0.7 * thump.Step(r.Noise())));
                }
                s.labels.push_back({events::Kind::Disturbance, t, t + 4.0 * tau, 0.0});
            }
        }
    }

    // Piping: bouts spread evenly, each at a random place in its share.
    std::vector<events::Kind> bouts(static_cast<std::size_t>(plan.toots), events::Kind::Toot);
    bouts.insert(bouts.end(), static_cast<std::size_t>(plan.quacks), events::Kind::Quack);
    for (std::size_t i = bouts.size(); i > 1; --i)
        std::swap(bouts[i - 1], bouts[static_cast<std::size_t>(r.Next() % i)]);
    const double share = bouts.empty() ? 0.0 : plan.seconds / static_cast<double>(bouts.size());
    for (std::size_t b = 0; b < bouts.size(); ++b) {
        const bool toot = bouts[b] == events::Kind::Toot;
        std::vector<std::pair<double, double>> pulses; // start, length
        const double hz = toot ? r.Uniform(400.0, 550.0) : r.Uniform(320.0, 380.0);
        double t = 0.0;
        if (toot) {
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
                if (k > 0) t += r.Uniform(0.05, 0.15);
                pulses.push_back({t, r.Uniform(0.08, 0.18)});
                t += pulses.back().second;
            }
        }
        const double room = std::max(0.0, share - t - 4.0);
        const double start = static_cast<double>(b) * share + 2.0 + r.Uniform(0.0, room);
        // Harmonics: a toot is purer, a quack harsher.
        const double h2 = FromDb(toot ? -r.Uniform(6.0, 10.0) : -r.Uniform(3.0, 6.0));
        const double h3 = FromDb(toot ? -r.Uniform(12.0, 18.0) : -r.Uniform(6.0, 10.0));
        const double power = humPower * FromDb(r.Uniform(plan.pipingLowDb, plan.pipingHighDb));
        const double a1 = std::sqrt(2.0 * power / (1.0 + h2 + h3));
        const double amps[3] = {a1, a1 * std::sqrt(h2), a1 * std::sqrt(h3)};
        const double vibrato = r.Uniform(3.0, 7.0);
        for (const auto& [offset, length] : pulses) {
            const auto from = static_cast<std::size_t>((start + offset) * rate);
            const auto len = static_cast<std::size_t>(length * rate);
            const double ramp = 0.01 * rate;
            double phase = 0.0;
            for (std::size_t i = 0; i < len && from + i < n; ++i) {
                const double x = static_cast<double>(i);
                const double env = std::min({1.0, x / ramp, (static_cast<double>(len) - x) / ramp});
                // A slight rise through the pulse and a vibrato.
                const double fNow =
                    hz * (1.0 + 0.03 * x / static_cast<double>(len)) *
                    (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * vibrato * x / rate));
                phase += 2.0 * std::numbers::pi * fNow / rate;
                double v = 0.0;
                for (int m = 0; m < 3; ++m)
                    if ((m + 1) * fNow < 0.45 * rate) v += amps[m] * std::sin((m + 1) * phase);
                s.samples[from + i] += static_cast<float>(env * v);
            }
        }
        s.labels.push_back({bouts[b], start, start + t, hz});
    }
    std::sort(s.labels.begin(), s.labels.end(),
              [](const StreamLabel& a, const StreamLabel& b) { return a.startS < b.startS; });
    return s;
}

} // namespace synth
