// The colony events against synthetic colonies, over many seeds: prints the
// validation table (false slow events on ordinary sound, swarm lead time,
// queenless and silence delays, piping found and told apart, piping false
// alarms). Larger than the tests' runs; not run by the tests.
//
//     events_report [--seeds N] [--first SEED] [--piping-minutes M] [--ordinary-hours H]
//                   [--slow-only] [--verbose]
// --slow-only leaves out the piping runs (the sound takes most of the time).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synth/colony_synth.h"
#include "synth/scoring.h"

namespace {

// Takes its copy by value because sorting reorders it; the caller's vector keeps its seed order.
// An even count averages the two middle values, so {9, 1, 4, 2} gives (2 + 4) / 2 = 3, and an
// empty vector gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

std::string Range(const std::vector<double>& v) {
    // min_element and max_element return end() on an empty vector, which must not be dereferenced,
    // so a row without any measurement shows a dash.
    if (v.empty()) return "-";
    char t[96];
    std::snprintf(t, sizeof t, "median %.1f (min %.1f, max %.1f)", Median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return t;
}

// A history with one labelled onset: the delay of its event (or a miss),
// and the number of slow events of other kinds in it.
int MeasureDelay(std::uint64_t seed, const synth::EntryPlan& plan, events::Kind kind,
                 const char* name, bool verbose, std::vector<double>& delays, int& missed) {
    const auto h = synth::GenerateEntries(plan);
    // Detection sees the whole history, so slow events raised before the onset are in this list
    // too and count as stray when of another kind.
    const auto slow = synth::SlowOnly(synth::DetectEntries(h));
    // Only the first label is measured against, so the plan must set an onset; an empty label list
    // would make this access invalid.
    const auto d = synth::DelayHours(h.labels[0], slow);
    if (d)
        delays.push_back(*d);
    else
        ++missed;
    int stray = 0;
    // Repeats of the wanted kind are not stray; only a different kind adds one.
    for (const auto& e : slow)
        stray += e.kind != kind ? 1 : 0;
    if (verbose)
        for (const auto& e : slow)
            std::printf("seed %llu %s: %s raised %.1f h after, %s\n",
                        static_cast<unsigned long long>(seed), name, events::KindName(e.kind),
                        static_cast<double>(e.raisedMs - h.labels[0].onsetMs) / 3.6e6,
                        e.explanation.c_str());
    return stray;
}

} // namespace

// Each seed yields four entry histories and, unless --slow-only is given, two sound streams. Their
// results add up in the counters and vectors below, and the table is printed once after the last
// seed.
int main(int argc, char** argv) {
    int seeds = 10;
    std::uint64_t first = 1;
    double pipingMinutes = 10.0, ordinaryHours = 6.0;
    bool verbose = false, slowOnly = false;
    for (int i = 1; i < argc; ++i) {
        // Consumes the following argument by advancing i, so the loop does not read a value as an
        // option. An option that ends the command line gets "0" instead of reading past argv.
        const auto next = [&]() { return i + 1 < argc ? argv[++i] : "0"; };
        if (!std::strcmp(argv[i], "--seeds"))
            seeds = std::atoi(next());
        else if (!std::strcmp(argv[i], "--first"))
            first = std::strtoull(next(), nullptr, 10);
        else if (!std::strcmp(argv[i], "--piping-minutes"))
            pipingMinutes = std::atof(next());
        else if (!std::strcmp(argv[i], "--ordinary-hours"))
            ordinaryHours = std::atof(next());
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else if (!std::strcmp(argv[i], "--slow-only"))
            slowOnly = true;
    }

    int falseSlow = 0;
    double colonyMonths = 0.0;
    // Leads are kept in days, the other two in hours, as their table rows state. A miss goes into
    // its own counter and leaves the median untouched.
    std::vector<double> leads, queenless, silence;
    int swarmMissed = 0, queenMissed = 0, silenceMissed = 0, strayInEvents = 0;
    int made = 0, found = 0, right = 0, falsePiping = 0;
    double ordinarySoundHours = 0.0;
    for (int k = 0; k < seeds; ++k) {
        const std::uint64_t seed = first + static_cast<std::uint64_t>(k);
        // Seeded from the run's seed alone, so --first with --seeds 1 repeats one seed's histories
        // exactly. The three onset draws below share this generator: reordering them or adding one
        // between changes the later onsets.
        synth::Random r(seed * 77 + 3);
        {
            // No onset is set in this plan, so every slow event detected in it counts as false.
            synth::EntryPlan plan;
            plan.seed = seed;
            plan.days = 21.0;
            const auto h = synth::GenerateEntries(plan);
            const auto slow = synth::SlowOnly(synth::DetectEntries(h));
            falseSlow += static_cast<int>(slow.size());
            // Days are turned into months of average length: 21 / 30.44 is about 0.69, so ten
            // seeds make about 6.9 colony-months.
            colonyMonths += 21.0 / 30.44;
            if (verbose)
                for (const auto& e : slow)
                    std::printf("seed %llu ordinary: %s %s\n",
                                static_cast<unsigned long long>(seed), events::KindName(e.kind),
                                e.explanation.c_str());
        }
        {
            synth::EntryPlan plan;
            // The offsets of 1000 per scenario keep the generator seeds of the scenarios apart for
            // runs of up to 1000 seeds.
            plan.seed = seed + 1000;
            plan.days = 30.0;
            // Drawn in days, stored in hours: a draw of 22.5 becomes hour 540. At least 20 days
            // come before the swarm, and the 30-day history runs on after it.
            plan.swarmLeavesHour = r.Uniform(20.0, 26.0) * 24.0;
            const auto h = synth::GenerateEntries(plan);
            const auto slow = synth::SlowOnly(synth::DetectEntries(h));
            const auto lead = synth::LeadHours(h.labels[0], slow);
            if (lead)
                leads.push_back(*lead / 24.0);
            else
                ++swarmMissed;
            for (const auto& e : slow)
                strayInEvents += e.kind != events::Kind::SwarmPreparation ? 1 : 0;
            // Counted back from the label's end, not its onset, so a negative figure means the
            // event was raised after that end.
            if (verbose)
                for (const auto& e : slow)
                    std::printf("seed %llu swarm: %s raised %.1f h before, %s\n",
                                static_cast<unsigned long long>(seed), events::KindName(e.kind),
                                static_cast<double>(h.labels[0].endMs - e.raisedMs) / 3.6e6,
                                e.explanation.c_str());
        }
        {
            synth::EntryPlan plan;
            plan.seed = seed + 2000;
            plan.days = 20.0;
            // The loss falls on day 8 to 14 of 20, which leaves at least six days in which the
            // event can still be raised.
            plan.queenLostHour = r.Uniform(8.0, 14.0) * 24.0;
            strayInEvents += MeasureDelay(seed, plan, events::Kind::Queenless, "queenless", verbose,
                                          queenless, queenMissed);
        }
        {
            synth::EntryPlan plan;
            plan.seed = seed + 3000;
            plan.days = 16.0;
            // Day 6 to 12 of 16, so at least four days follow the onset.
            plan.silenceHour = r.Uniform(6.0, 12.0) * 24.0;
            strayInEvents += MeasureDelay(seed, plan, events::Kind::Silence, "silence", verbose,
                                          silence, silenceMissed);
        }
        if (!slowOnly) {
            synth::StreamPlan plan;
            plan.seed = seed + 4000;
            plan.seconds = pipingMinutes * 60.0;
            // The cast drops the fraction: 10 minutes give 6 toots and 6 quacks, while 1 minute
            // gives none of either.
            plan.toots = static_cast<int>(pipingMinutes * 0.6);
            plan.quacks = static_cast<int>(pipingMinutes * 0.6);
            const auto score = synth::ScoreStream(synth::GenerateStream(plan));
            made += score.made;
            found += score.found;
            right += score.rightKind;
            // Alarms in the piping runs join the same total as those on ordinary sound, but their
            // minutes are not added to the hours, so they can only raise the daily rate.
            falsePiping += score.falseBouts;
            if (verbose && (score.found < score.made || score.rightKind < score.found ||
                            score.falseBouts > 0)) {
                // The scored stream was a temporary, so its labels are generated again from the
                // same plan, whose seed is unchanged.
                const auto stream = synth::GenerateStream(plan);
                for (const auto& l : stream.labels)
                    if (events::IsPiping(l.kind))
                        std::printf("  made %s %.1f-%.1f s %.0f Hz\n", events::KindName(l.kind),
                                    l.startS, l.endS, l.hz);
                for (const auto& b : score.bouts)
                    std::printf("  found %s %.1f-%.1f s %zu pulses %.0f Hz longest %.2f\n",
                                events::KindName(b.kind), static_cast<double>(b.startMs) / 1000.0,
                                static_cast<double>(b.endMs) / 1000.0, b.pulses.size(), b.hz,
                                b.longestS);
            }
        }
        if (!slowOnly) {
            synth::StreamPlan plan;
            plan.seed = seed + 5000;
            plan.seconds = ordinaryHours * 3600.0;
            const auto score = synth::ScoreStream(synth::GenerateStream(plan));
            falsePiping += score.falseBouts;
            ordinarySoundHours += ordinaryHours;
            if (verbose)
                for (const auto& b : score.bouts)
                    std::printf("seed %llu ordinary sound: %s at %.1f s, %zu pulses, %.0f Hz\n",
                                static_cast<unsigned long long>(seed), events::KindName(b.kind),
                                static_cast<double>(b.startMs) / 1000.0, b.pulses.size(), b.hz);
        }
        // Progress goes to stderr, so stdout can be redirected to keep the table.
        std::fprintf(stderr, "seed %llu done\n", static_cast<unsigned long long>(seed));
    }

    std::printf("| Target | Measured over %d seeds | Wanted |\n| --- | --- | --- |\n", seeds);
    // With 3 false events over 6.9 colony-months the row shows 0.43.
    std::printf("| False swarm-preparation, queenless, silence on 3 weeks of ordinary sound | "
                "%d in %.1f colony-months = %.2f per colony-month | <= 1 |\n",
                falseSlow, colonyMonths, falseSlow / colonyMonths);
    std::printf("| swarm-preparation lead time (days) | %s; missed %d | >= 3 days |\n",
                Range(leads).c_str(), swarmMissed);
    std::printf("| queenless delay, entries every 15 min (h) | %s; missed %d | <= 3 h |\n",
                Range(queenless).c_str(), queenMissed);
    std::printf("| silence delay (h) | %s; missed %d | <= 8 h |\n", Range(silence).c_str(),
                silenceMissed);
    std::printf("| Other slow events in those histories | %d | 0 |\n", strayInEvents);
    // Without piping runs the sound hours are still zero, and the last row would divide by them.
    if (slowOnly) return 0;
    std::printf("| Piping bouts found, start within 2 s | %d of %d = %.1f %% | >= 90 %% |\n", found,
                made, made ? 100.0 * found / made : 0.0);
    // The share is of the bouts found, not of those made: a missed bout lowers only the row above.
    std::printf("| Toot told from quack | %d of %d = %.1f %% | >= 90 %% |\n", right, found,
                found ? 100.0 * right / found : 0.0);
    // Hours become days before dividing: 2 alarms in 60 hours, or 2.5 days, give 0.80 per day.
    std::printf("| Piping false alarms | %d in %.1f h of ordinary sound (plus the piping runs) = "
                "%.2f per day | <= 1 per day |\n",
                falsePiping, ordinarySoundHours, falsePiping / (ordinarySoundHours / 24.0));
    // The exit status is 0 whether or not the wanted figures were reached; they are only printed
    // for comparison.
    return 0;
}
