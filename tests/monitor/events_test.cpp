// `hive-analyzer events` on a journal of known events: the selection the
// options make, lines and CSV, a journal of the version before the events,
// and clear messages for what it cannot do; it never makes a folder or a
// journal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "journal/journal.h"
#include "process.h"
#include "support/journal_samples.h"
#include "support/journal_v2.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using monitor_test::Outcome;
using monitor_test::Process;
using monitor_test::RunToEnd;
using namespace std::chrono_literals;

namespace {

// Builds a small journal in a temporary folder, starts the real program on it, and compares exit
// status, output and error text with what the known events must give. The fixture lets go of the
// journal when its constructor ends and keeps the events with the ids the journal gave them, so a
// test names an event by its index. RunEvents starts the program and Lines cuts its output into
// pieces to compare. The tests on an old journal and on wrong input also look at the disk
// afterwards, to see that reading changed or created nothing.
struct Fixture {
    testing_support::TempDir dir{"hive-events-command-test"};
    std::vector<journal::Event> events;
    Fixture() {
        auto j = journal::Journal::Open(dir.File("journal.sqlite"));
        const std::int64_t t0 = *journal::ParseTime("2026-05-01T06:00:00Z");
        const std::int64_t hour = 3'600'000;
        // Two entries an hour apart for the events below to rest on. In a new journal their ids
        // are 1 and 2, which the CSV test writes out as "1 2".
        const auto id1 = j->Append(testing_support::SampleEntry("7", t0, 1));
        const auto id2 = j->Append(testing_support::SampleEntry("7", t0 + hour, 2));
        // Keeps the copy only after AddEvent has given it an id. The order of the calls below is
        // therefore the index the tests use, 0 to 2, and as they go by start time it is also the
        // order the command must list them in.
        const auto add = [&](std::string colony, journal::EventKind kind, std::int64_t start,
                             std::int64_t end, std::string feature, double level, double baseline,
                             std::string why, bool open = false) {
            journal::Event e;
            e.colony = std::move(colony);
            e.kind = kind;
            e.startMs = start;
            e.endMs = end;
            e.open = open;
            e.feature = std::move(feature);
            e.levelDb = level;
            e.baselineDb = baseline;
            e.explanation = std::move(why);
            e.entries = {id1, id2};
            e.id = j->AddEvent(e);
            events.push_back(e);
        };
        add("7", journal::EventKind::SwarmPreparation, t0, t0 + 14 * hour, "225-285 Hz", -31.4,
            -37.5,
            "warble 225–285 Hz 6.1 dB above this colony's usual level at this hour for 14 h");
        // Starts and ends at the same moment, 12:00:12.345 on 2 May, to show how an instant is
        // printed and what becomes of its milliseconds. The accented colony name and the comma and
        // quotes in the explanation put UTF-8 and CSV quoting to the test.
        add("Lípa", journal::EventKind::Toot, t0 + 30 * hour + 12'345, t0 + 30 * hour + 12'345,
            "350-500 Hz", -20.25, -41.0, "a toot, \"clear\", at 420 Hz");
        // The one event still open. Its whole-number levels tell the two formats apart: -60 in
        // CSV, -60.0 in the text lines.
        add("7", journal::EventKind::Silence, t0 + 50 * hour, t0 + 52 * hour, "centroid", -60.0,
            -35.0, "quiet, for 2 h", true);
    }
};

// The language is set explicitly, so the expected words do not depend on the machine's own
// settings.
Outcome RunEvents(const std::vector<std::string>& args, const std::string& language = "en") {
    std::vector<std::string> full = {HIVE_ANALYZER_BINARY, "events", "--language", language};
    full.insert(full.end(), args.begin(), args.end());
    return RunToEnd(full, 30s);
}

// Both "a\nb\n" and "a\nb" give {"a", "b"}, and an empty text gives no lines. A missing last line
// end is thus not visible in the result, and a test that cares must look at the text itself.
std::vector<std::string> Lines(const std::string& text, const char* eol = "\n") {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    const std::size_t n = std::strlen(eol);
    while (pos < text.size()) {
        const auto end = text.find(eol, pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        // Steps over the whole line end, two bytes for CRLF. An empty eol would leave pos where it
        // is and the loop would not end.
        pos = end + n;
    }
    return lines;
}

const std::string kHeader = "colony,kind,start_utc,end_utc,feature,level_db,baseline_db,"
                            "explanation,id,open,entries";

} // namespace

TEST(EventsCommand, CsvHoldsEveryFieldOldestFirst) {
    Fixture f;
    const auto o = RunEvents({"--data-dir", f.dir.Path(), "--format", "csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto& e = f.events;
    const auto id = [&](std::size_t i) { return std::to_string(e[i].id); };
    // Levels are in their shortest form: -41.0 becomes -41 while -20.25 keeps both decimals. The
    // first explanation has no comma or quote and so stands bare; the other two are quoted. The
    // last three columns are the id, open as 0 or 1, and the entry ids with a space between.
    const std::vector<std::string> expected = {
        kHeader,
        "7,swarm-preparation,2026-05-01T06:00:00Z,2026-05-01T20:00:00Z,225-285 Hz,-31.4,-37.5,"
        "warble 225–285 Hz 6.1 dB above this colony's usual level at this hour for 14 h," +
            id(0) + ",0,1 2",
        // The quotes RFC 4180 asks for; seconds, not milliseconds.
        "Lípa,toot,2026-05-02T12:00:12Z,2026-05-02T12:00:12Z,350-500 Hz,-20.25,-41,"
        "\"a toot, \"\"clear\"\", at 420 Hz\"," +
            id(1) + ",0,1 2",
        "7,silence,2026-05-03T08:00:00Z,2026-05-03T10:00:00Z,centroid,-60,-35,"
        "\"quiet, for 2 h\"," +
            id(2) + ",1,1 2",
    };
    EXPECT_EQ(Lines(o.out, "\r\n"), expected);
    // Lines drops the last line end, so the one after the final row is checked here.
    EXPECT_EQ(o.out.substr(o.out.size() - 2), "\r\n");
}

TEST(EventsCommand, OptionsSelectColonyTimeAndKind) {
    Fixture f;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::size_t> expected;
    };
    // The expected numbers are indexes into the fixture's events. In "a day" the first event
    // started at 06:00 but lasts until 20:00, past the 19:00 of --from, so it counts; the silence
    // starts on 3 May and falls outside. "before" ends one second ahead of the first event.
    const std::vector<Case> cases = {
        {"all", {}, {0, 1, 2}},
        {"a colony", {"--colony", "7"}, {0, 2}},
        {"two colonies", {"--colony", "Lípa", "--colony", "7"}, {0, 1, 2}},
        {"a kind", {"--kind", "toot"}, {1}},
        // Lasting into the day counts; a date alone as --to is the whole day.
        {"a day", {"--from", "2026-05-01T19:00", "--to", "2026-05-02"}, {0, 1}},
        {"before", {"--to", "2026-05-01T05:59:59Z"}, {}},
        {"all of them", {"--colony", "7", "--kind", "silence", "--from", "2026-05-03"}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data-dir", f.dir.Path(), "--format", "csv"});
        const auto o = RunEvents(args);
        ASSERT_EQ(o.status, 0) << o.err;
        const auto lines = Lines(o.out, "\r\n");
        // One more for the header, which is there even when nothing is selected. It must be fatal,
        // as the loop below indexes the lines by the expected count.
        ASSERT_EQ(lines.size(), c.expected.size() + 1) << o.out;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NE(lines[i + 1].find("," + std::to_string(f.events[c.expected[i]].id) + ","),
                      std::string::npos)
                << lines[i + 1];
    }
}

TEST(EventsCommand, LinesAreReadableInEitherLanguage) {
    Fixture f;
    const auto en = RunEvents({"--data-dir", f.dir.Path()});
    ASSERT_EQ(en.status, 0) << en.err;
    const auto lines = Lines(en.out);
    ASSERT_EQ(lines.size(), 3u) << en.out;
    EXPECT_EQ(lines[0], "2026-05-01 06:00 – 2026-05-01 20:00 UTC  swarm-preparation  colony 7  "
                        "225-285 Hz  -31.4 dB (usually -37.5 dB)  warble 225–285 Hz 6.1 dB "
                        "above this colony's usual level at this hour for 14 h");
    // An instant once; a lasting event says so.
    EXPECT_EQ(lines[1].substr(0, 27), "2026-05-02 12:00 UTC  toot ");
    EXPECT_NE(lines[2].find("2026-05-03 10:00 (ongoing) UTC  silence  colony 7  centroid  "
                            "-60.0 dB (usually -35.0 dB)"),
              std::string::npos)
        << lines[2];
    // The words change with the language, but the numbers keep their decimal point.
    const auto cs = RunEvents({"--data-dir", f.dir.Path()}, "cs");
    ASSERT_EQ(cs.status, 0) << cs.err;
    EXPECT_NE(cs.out.find("  včelstvo 7  225-285 Hz  -31.4 dB (obvykle -37.5 dB)  "),
              std::string::npos)
        << cs.out;
    // Whatever the locale says of the decimal point.
    Process p({"/usr/bin/env", "LC_ALL=cs_CZ.UTF-8", "LANG=cs_CZ.UTF-8", HIVE_ANALYZER_BINARY,
               "events", "--data-dir", f.dir.Path(), "--format", "csv"});
    ASSERT_TRUE(p.Wait(30s).has_value());
    // With a decimal comma, -31,4 would fall apart into two CSV fields.
    EXPECT_NE(p.out.find(",-31.4,-37.5,"), std::string::npos) << p.out << p.err;
}

TEST(EventsCommand, AVersion2JournalHasNoneAndStaysAsItIs) {
    testing_support::TempDir dir("hive-events-command-test");
    const std::string path = dir.File("journal.sqlite");
    testing_support::WriteSqliteV2(path, {journal::AsStored(testing_support::SampleEntry("1", 1))});
    // The file's bytes are taken before the first run. Opening an old journal for writing could
    // upgrade it, and comparing bytes at the end shows even a change that leaves the entries as
    // they were.
    const std::string before = testing_support::ReadBytes(path);
    const auto o = RunEvents({"--journal", path, "--format", "csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    // No events is a success in both formats: CSV still gives its header, text gives a sentence.
    EXPECT_EQ(o.out, kHeader + "\r\n");
    EXPECT_EQ(RunEvents({"--journal", path}).out, "No events.\n");
    EXPECT_EQ(testing_support::ReadBytes(path), before);
}

TEST(EventsCommand, SaysWhatIsWrongAndMakesNothing) {
    Fixture f;
    // Two levels deep, neither of them there, so that making just the parent would be noticed too.
    const std::string fresh = f.dir.File("new/data");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // A kind must be given by its full name: "swarm" is refused although it begins one, and the
    // message lists the names that can be used.
    const std::vector<Case> cases = {
        {{"--data-dir", f.dir.Path(), "--kind", "swarm"},
         "swarm-preparation, queenless, toot, quack, silence, disturbance"},
        {{"--data-dir", f.dir.Path(), "--from", "1.5.2026"}, "is not a date"},
        {{"--data-dir", f.dir.Path(), "--format", "xml"}, "text or csv"},
        {{"--data-dir", f.dir.Path(), "extra"}, "unexpected argument"},
        {{"--journal", "off"}, "no journal"},
        {{"--journal", f.dir.File("missing.sqlite")}, "no journal"},
        {{"--data-dir", fresh}, "there is no journal at "},
    };
    for (const auto& c : cases) {
        const auto o = RunEvents(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // The complaint goes to the error stream alone, so a redirected output does not get it
        // mixed in as data.
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    EXPECT_FALSE(fs::exists(f.dir.File("missing.sqlite")));
    EXPECT_FALSE(fs::exists(f.dir.File("new")));
}
