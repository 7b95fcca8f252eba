// What both journals must do with colony events and bands, written once and
// run on SQLite and on PostgreSQL alike: the same answers from either.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace testing_support {

inline journal::Event SampleEvent(const std::string& colony, journal::EventKind kind,
                                  std::int64_t startMs, std::int64_t endMs) {
    journal::Event e;
    e.colony = colony;
    e.kind = kind;
    e.startMs = startMs;
    e.endMs = endMs;
    e.open = false;
    e.feature = "225-285 Hz";
    // Values with every bit of a double set, so a rounding anywhere shows.
    e.levelDb = std::nextafter(-31.4, 0.0) + static_cast<double>(startMs % 7) / 3.0;
    e.baselineDb = std::nextafter(-37.5, -100.0);
    e.explanation = "warble 225–285 Hz 6.1 dB above this colony's usual level at this hour";
    return e;
}

inline const std::vector<journal::Band>& SampleDefaultBands() {
    static const std::vector<journal::Band> bands = {
        {"warble", 225.0, 285.0}, {"toot", 350.0, 500.0}, {"hum", 100.0, 600.0}};
    return bands;
}

inline std::vector<std::int64_t> SortedCopy(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

inline std::int64_t Hours(std::int64_t h) {
    return h * 3'600'000;
}

// Stored once, extended while it lasts, closed; found while open.
inline void CheckEventsAreStoredExtendedAndClosed(journal::Journal& j) {
    using journal::EventKind;
    const std::int64_t t0 = 1'780'000'000'000;
    auto swarm = SampleEvent("7", EventKind::SwarmPreparation, t0, t0 + Hours(1));
    swarm.open = true;
    swarm.entries = {12, 5, 12, 9}; // as the detection collects them: kept ascending, once
    swarm.id = j.AddEvent(swarm);
    EXPECT_GT(swarm.id, 0);
    swarm.entries = {5, 9, 12};
    // Others the lookup must not take: another colony, another kind, a closed one.
    auto other = SampleEvent("Lípa", EventKind::SwarmPreparation, t0, t0 + Hours(2));
    other.open = true;
    other.id = j.AddEvent(other);
    auto silence = SampleEvent("7", EventKind::Silence, t0, t0);
    silence.open = true;
    silence.id = j.AddEvent(silence);
    auto closed = SampleEvent("7", EventKind::SwarmPreparation, t0 + Hours(3), t0 + Hours(4));
    closed.id = j.AddEvent(closed);

    EXPECT_EQ(j.OpenEvent("7", EventKind::SwarmPreparation), swarm);
    EXPECT_EQ(j.OpenEvent("7", EventKind::Silence), silence);
    EXPECT_EQ(j.OpenEvent("7", EventKind::Queenless), std::nullopt);
    EXPECT_EQ(j.OpenEvent("8", EventKind::SwarmPreparation), std::nullopt);

    // Extended: a later end, a new level and explanation, more entries.
    swarm.endMs = t0 + Hours(14);
    swarm.levelDb = -25.3;
    swarm.explanation = "warble 225–285 Hz 6.1 dB above this colony's usual level at this "
                        "hour for 14 h";
    swarm.entries = {5, 9, 12, 40, 41};
    j.UpdateEvent(swarm);
    EXPECT_EQ(j.OpenEvent("7", EventKind::SwarmPreparation), swarm);
    // Closed: no longer found open, still listed.
    swarm.open = false;
    j.UpdateEvent(swarm);
    EXPECT_EQ(j.OpenEvent("7", EventKind::SwarmPreparation), std::nullopt);
    EXPECT_EQ(j.Events({}), (std::vector<journal::Event>{swarm, other, silence, closed}));

    // Several open (two stations): the latest.
    auto later = SampleEvent("7", EventKind::Toot, t0 + Hours(5), t0 + Hours(5));
    later.open = true;
    auto earlier = later;
    earlier.startMs = earlier.endMs = t0 + Hours(4);
    later.id = j.AddEvent(later);
    earlier.id = j.AddEvent(earlier);
    EXPECT_EQ(j.OpenEvent("7", EventKind::Toot), later);

    // An event the journal has not: told, nothing changed.
    auto missing = swarm;
    missing.id = later.id + 100;
    try {
        j.UpdateEvent(missing);
        ADD_FAILURE() << "updated a missing event";
    } catch (const journal::Error& e) {
        EXPECT_EQ(e.fact(), journal::Error::Fact::NoSuchEvent) << e.what();
        EXPECT_EQ(e.number(), missing.id);
    }
    // Events it cannot be: refused before anything is written.
    auto noColony = swarm;
    noColony.colony.clear();
    auto backwards = swarm;
    backwards.endMs = backwards.startMs - 1;
    for (const auto& bad : {noColony, backwards}) {
        EXPECT_THROW(j.AddEvent(bad), journal::Error);
        EXPECT_THROW(j.UpdateEvent(bad), journal::Error);
    }
    EXPECT_EQ(j.Events({}).size(), 6u);
    EXPECT_EQ(j.Events({}).front(), swarm);
}

// Filters by colony, overlap with a time range and kind; oldest first.
inline void CheckEventQueries(journal::Journal& j) {
    using journal::EventKind;
    const std::int64_t t0 = 1'780'000'000'000;
    std::vector<journal::Event> e = {
        SampleEvent("1", EventKind::Queenless, t0 + Hours(2), t0 + Hours(30)),
        SampleEvent("2", EventKind::Toot, t0 + Hours(1), t0 + Hours(1)),
        SampleEvent("1", EventKind::Quack, t0 + Hours(10), t0 + Hours(10)),
        SampleEvent("1", EventKind::Disturbance, t0 + Hours(1), t0 + Hours(3)),
        SampleEvent("x'); DROP TABLE events; --", EventKind::Silence, t0, t0 + Hours(48)),
    };
    // Stored in another order than they are listed.
    for (auto& event : e)
        event.id = j.AddEvent(event);
    struct Case {
        const char* name;
        journal::EventQuery q;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"all, by start then id", {}, {4, 1, 3, 0, 2}},
        {"one colony", {{"1"}, {}, {}, {}}, {3, 0, 2}},
        {"two colonies", {{"2", "1"}, {}, {}, {}}, {1, 3, 0, 2}},
        {"a name that is SQL", {{"x'); DROP TABLE events; --"}, {}, {}, {}}, {4}},
        {"a kind", {{}, {}, {}, EventKind::Quack}, {2}},
        // Lasting into the range counts, ending before it does not.
        {"from", {{}, t0 + Hours(4), {}, {}}, {4, 0, 2}},
        {"to (exclusive)", {{}, {}, t0 + Hours(1), {}}, {4}},
        {"an instant at the bound", {{}, t0 + Hours(10), t0 + Hours(11), {}}, {4, 0, 2}},
        {"all of it", {{"1"}, t0 + Hours(3), t0 + Hours(10), EventKind::Disturbance}, {3}},
        {"nothing", {{"9"}, {}, {}, {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<journal::Event> expected;
        for (const std::size_t i : c.expected)
            expected.push_back(e[i]);
        EXPECT_EQ(j.Events(c.q), expected);
    }
}

// A re-detection replaces exactly what the query lists, all or nothing.
// `refuseColony` makes the journal's own storage refuse an event of that
// colony (a trigger), so that a failure comes in the middle of the writing.
inline void CheckEventsAreReplacedWhole(journal::Journal& j,
                                        const std::function<void(const std::string&)>& refuse) {
    using journal::EventKind;
    const std::int64_t t0 = 1'780'000'000'000;
    std::vector<journal::Event> kept, replaced;
    auto add = [&](std::vector<journal::Event>& into, journal::Event e) {
        e.entries = {e.startMs / 1000 % 1000, 7};
        e.id = j.AddEvent(e);
        e.entries = SortedCopy(e.entries);
        into.push_back(e);
    };
    add(kept, SampleEvent("1", EventKind::Toot, t0, t0 + Hours(1)));           // before
    add(replaced, SampleEvent("1", EventKind::Queenless, t0, t0 + Hours(30))); // into it
    add(replaced, SampleEvent("1", EventKind::Toot, t0 + Hours(25), t0 + Hours(25)));
    add(kept, SampleEvent("2", EventKind::Toot, t0 + Hours(25), t0 + Hours(25)));    // other colony
    add(kept, SampleEvent("1", EventKind::Silence, t0 + Hours(48), t0 + Hours(50))); // after
    const journal::EventQuery day{{"1"}, t0 + Hours(24), t0 + Hours(48), {}};
    ASSERT_EQ(j.Events(day), replaced);

    std::vector<journal::Event> fresh = {
        SampleEvent("1", EventKind::SwarmPreparation, t0 + Hours(24), t0 + Hours(40)),
        SampleEvent("1", EventKind::Quack, t0 + Hours(26), t0 + Hours(26))};
    fresh[0].entries = {3, 4};
    fresh[1].open = true;

    // A failure halfway: the journal as it was, the old events and their entries.
    const auto before = j.Events({});
    refuse("1");
    auto failing = fresh;
    failing.push_back(SampleEvent("1", EventKind::Toot, t0 + Hours(27), t0 + Hours(27)));
    EXPECT_THROW(j.ReplaceEvents(day, failing), journal::Error);
    EXPECT_EQ(j.Events({}), before);
    refuse("");

    const auto ids = j.ReplaceEvents(day, fresh);
    ASSERT_EQ(ids.size(), 2u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        fresh[i].id = ids[i];
    EXPECT_EQ(j.Events(day), fresh);
    std::vector<journal::Event> all = {kept[0], fresh[0], kept[1], fresh[1], kept[2]};
    EXPECT_EQ(j.Events({}), all);
    EXPECT_EQ(j.OpenEvent("1", EventKind::Quack), fresh[1]);

    // Every colony, the whole time: none left.
    EXPECT_TRUE(j.ReplaceEvents({}, {}).empty());
    EXPECT_TRUE(j.Events({}).empty());
}

// Bands: the caller's defaults until the beekeeper keeps others.
inline void CheckBandsAreKeptOverTheDefaults(journal::Journal& j) {
    const auto& defaults = SampleDefaultBands();
    EXPECT_TRUE(j.StoredBands().empty());
    EXPECT_EQ(j.Bands(defaults), defaults);
    // A band the beekeeper moved, one of a name the defaults do not know.
    j.SetBands({{"zzz", 1000.0, 1100.5}, {"warble", 230.25, 290.0}, {"extra", 40.0, 60.0}});
    EXPECT_EQ(j.StoredBands(),
              (std::vector<journal::Band>{
                  {"extra", 40.0, 60.0}, {"warble", 230.25, 290.0}, {"zzz", 1000.0, 1100.5}}));
    EXPECT_EQ(j.Bands(defaults), (std::vector<journal::Band>{{"warble", 230.25, 290.0},
                                                             defaults[1],
                                                             defaults[2],
                                                             {"extra", 40.0, 60.0},
                                                             {"zzz", 1000.0, 1100.5}}));
    // Bands it cannot be: refused, the kept ones kept.
    const std::vector<std::vector<journal::Band>> bad = {
        {{"", 1.0, 2.0}},
        {{"a", 2.0, 2.0}},
        {{"a", 1.0, 2.0}, {"a", 3.0, 4.0}},
        {{"a", std::numeric_limits<double>::quiet_NaN(), 4.0}},
    };
    for (const auto& b : bad) {
        try {
            j.SetBands(b);
            ADD_FAILURE() << "kept a band it cannot be";
        } catch (const journal::Error& e) {
            EXPECT_EQ(e.fact(), journal::Error::Fact::BadBand) << e.what();
        }
    }
    EXPECT_EQ(j.StoredBands().size(), 3u);
    j.SetBands({});
    EXPECT_EQ(j.Bands(defaults), defaults);
}

// Opened read-only: every write refused, the reading as it was.
inline void CheckReadOnlyRefusesEventWrites(journal::Journal& ro) {
    const auto before = ro.Events({});
    auto e = SampleEvent("1", journal::EventKind::Toot, 1, 1);
    e.id = before.empty() ? 1 : before.front().id;
    const std::vector<std::function<void()>> writes = {
        [&] { ro.AddEvent(e); },
        [&] { ro.UpdateEvent(e); },
        [&] { ro.ReplaceEvents({}, {e}); },
        [&] { ro.SetBands(SampleDefaultBands()); },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "wrote to a journal opened read-only";
        } catch (const journal::Error& err) {
            EXPECT_EQ(err.reason(), journal::Error::Reason::ReadOnly) << err.what();
        }
    }
    EXPECT_EQ(ro.Events({}), before);
}

} // namespace testing_support
