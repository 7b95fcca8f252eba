// `hive-analyzer import` and `hive-analyzer detect` run as the real program on
// WAV files and journals the tests write: the times files are journaled at,
// the order, a file imported twice, bad files beside good ones, a generated
// queen's toot found, and a swarm's preparation decided anew, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "acquisition/pacing.h"
#include "journal/journal.h"
#include "process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "synth/colony_synth.h"

namespace fs = std::filesystem;
using monitor_test::Outcome;
using monitor_test::RunToEnd;
using namespace std::chrono_literals;

namespace {

// Runs the import, detect and events commands on sounds and histories made on the spot, then reads
// the journal directly to see what they left. WriteHum and the synth library make the input,
// RunCommand starts the program, and EntriesOf opens the journal read-only once the program has
// ended. Expected times come from EndOfFrames, which counts whole frames at the converter's rate
// from the start a file's name or --at gives. The import tests go from times and order through
// long, bad and repeated files to a toot; the last test repeats a detection.
Outcome RunCommand(const std::string& command, const std::vector<std::string>& args) {
    std::vector<std::string> full = {HIVE_ANALYZER_BINARY, command, "--language", "en"};
    full.insert(full.end(), args.begin(), args.end());
    return RunToEnd(full, 120s);
}

// A hum at 250 Hz with a little noise, `seconds` long at `rate`.
void WriteHum(const std::string& path, double seconds, std::uint32_t rate = 8000) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(seconds * rate));
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // A fixed starting value and unsigned arithmetic, which wraps by definition, give the same
        // noise in each run, so a failure can be repeated.
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits become a number from 0 up to 1, then one from -200 up to 200. With the
        // hum's 8000 a sample stays within about 8200, far from the 16-bit limit.
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 400.0;
        pcm[i] = static_cast<std::int16_t>(
            std::lround(8000.0 * std::sin(2.0 * M_PI * 250.0 * static_cast<double>(i) / rate) + n));
    }
    testing_support::WriteWav16(path, rate, pcm);
}

// An empty query selects everything. Opening read-only keeps the check itself from altering the
// journal.
std::vector<journal::Entry> EntriesOf(const std::string& journalPath) {
    auto j = journal::Journal::Open(journalPath, journal::OpenMode::ReadOnly);
    return j->Entries({});
}

// For times written in the tests themselves: a text that is no time has no value to dereference.
std::int64_t Ms(const char* text) {
    return *journal::ParseTime(text);
}

// The entry's time: its sound's start and the end of its last whole frame.
std::int64_t EndOfFrames(std::int64_t startMs, int frames) {
    const double rate = static_cast<double>(acquisition::NominalRateHz(3));
    // Multiplies before dividing and rounds once, at the end. Adding up rounded frame lengths
    // would drift from the exact time as the frames grow in number.
    return startMs + std::llround(frames * 2048.0 * 1000.0 / rate);
}

TEST(Import, TimesComeFromNamesOrAtAndFilesGoInTimeOrder) {
    testing_support::TempDir dir("hive-import-test");
    // Named newest first: journaled oldest first all the same.
    WriteHum(dir.File("20260501_120000.wav"), 4.0);
    // Recorded at 44100 Hz, unlike the other file, yet the same frame count, rate and hum are
    // expected of both below. That holds only if import converts the sound to the converter's
    // rate.
    WriteHum(dir.File("hive7_2026-05-01T11-30-00.wav"), 4.0, 44100);
    const Outcome o = RunCommand("import", {"--colony", "7", "--data-dir", dir.Path(),
                                            dir.File("20260501_120000.wav"),
                                            dir.File("hive7_2026-05-01T11-30-00.wav")});
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out; // one summary line
    const auto entries = EntriesOf(dir.File("journal.sqlite"));
    // Fatal, since the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    // 4 s hold five frames of 2048 at the converter's default pace.
    const double rate = static_cast<double>(acquisition::NominalRateHz(3));
    EXPECT_EQ(entries[0].timeMs, EndOfFrames(Ms("2026-05-01T11:30:00Z"), 5));
    EXPECT_EQ(entries[0].source, "import:hive7_2026-05-01T11-30-00.wav");
    // The ids show the order of writing. The order in which entries are read back would not, as
    // reading may sort them by time.
    EXPECT_LT(entries[0].id, entries[1].id);
    EXPECT_EQ(entries[1].timeMs, EndOfFrames(Ms("2026-05-01T12:00:00Z"), 5));
    EXPECT_EQ(entries[1].source, "import:20260501_120000.wav");
    for (const auto& e : entries) {
        EXPECT_EQ(e.colony, "7");
        EXPECT_EQ(e.frames, 5);
        EXPECT_EQ(e.sampleRate, rate);
        EXPECT_EQ(e.hzPerBin, rate / 2048.0);
        // The hum is the curve's strongest maximum, in true hertz.
        ASSERT_FALSE(e.maximaHz.empty());
        // The position of the largest magnitude is turned into hertz by the entry itself. A bin is
        // rate / 2048 wide, less than 1.5 Hz, so the 2 Hz allowed is little more than one bin. A
        // sound taken at the wrong rate would land far off.
        const auto strongest = std::max_element(e.magnitudes.begin(), e.magnitudes.end());
        EXPECT_NEAR(e.FrequencyOf(static_cast<std::size_t>(strongest - e.magnitudes.begin())),
                    250.0, 2.0);
    }

    // --at for a file whose name holds no time.
    WriteHum(dir.File("take.wav"), 2.0);
    const Outcome at = RunCommand("import", {"--colony", "7", "--data-dir", dir.Path(), "--at",
                                             "2026-05-02T08:00:00Z", dir.File("take.wav")});
    EXPECT_EQ(at.status, 0) << at.err;
    const auto after = EntriesOf(dir.File("journal.sqlite"));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].timeMs, EndOfFrames(Ms("2026-05-02T08:00:00Z"), 2));
    // --at names one file's time only.
    const Outcome two = RunCommand("import", {"--colony", "7", "--data-dir", dir.Path(), "--at",
                                              "2026-05-02T08:00:00Z", dir.File("take.wav"),
                                              dir.File("20260501_120000.wav")});
    // A wrong use of the options is status 2, apart from the 1 for files that could not be
    // imported.
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(EntriesOf(dir.File("journal.sqlite")).size(), 3u);
}

TEST(Import, ALongFileIsAnEntryPerMinute) {
    testing_support::TempDir dir("hive-import-test");
    // 150 s make two full minutes and a half one, hence three entries.
    WriteHum(dir.File("20260501_060000.wav"), 150.0);
    const Outcome o = RunCommand(
        "import", {"--colony", "3", "--data-dir", dir.Path(), dir.File("20260501_060000.wav")});
    EXPECT_EQ(o.status, 0) << o.err;
    const auto entries = EntriesOf(dir.File("journal.sqlite"));
    ASSERT_EQ(entries.size(), 3u);
    // Frame k is in the minute it starts in.
    const double rate = static_cast<double>(acquisition::NominalRateHz(3));
    // Frame k starts at k * 2048 / rate seconds and belongs to the first minute while that is
    // below 60. Rounding up counts the frame that begins before the minute's end and runs over it.
    const int perMinute = static_cast<int>(std::ceil(60.0 * rate / 2048.0));
    // Only whole frames count; the samples left at the end make none.
    const int all = static_cast<int>(std::floor(150.0 * rate) / 2048.0);
    EXPECT_EQ(entries[0].frames, perMinute);
    // Together the three must hold each frame once: one lost or counted twice at a minute's edge
    // would change the sum.
    EXPECT_EQ(entries[0].frames + entries[1].frames + entries[2].frames, all);
    // The time of the last entry is counted from the start of the file, not of its minute.
    EXPECT_EQ(entries[2].timeMs, EndOfFrames(Ms("2026-05-01T06:00:00Z"), all));
}

TEST(Import, BadFilesAreEachToldAndSkippedTheOthersGoOn) {
    testing_support::TempDir dir("hive-import-test");
    WriteHum(dir.File("20260501_100000.wav"), 3.0);
    WriteHum(dir.File("no time in this name.wav"), 3.0);
    testing_support::WriteBytes(dir.File("20260501_100100.wav"), "not a sound at all");
    // A header that promises more data than there is.
    WriteHum(dir.File("20260501_100200.wav"), 3.0);
    // Keeps the 44-byte header and 1000 bytes, 500 samples, where the header announces 3 s * 8000
    // = 24000.
    fs::resize_file(dir.File("20260501_100200.wav"), 44 + 1000);
    // Too short for one frame of the converter.
    WriteHum(dir.File("20260501_100300.wav"), 0.2);
    fs::create_directory(dir.File("20260501_100400.wav"));
    // The last name is of a file that is not created, so a missing file is among the bad ones. The
    // folder with a sound's name is the one before it.
    const std::vector<std::string> bad = {"no time in this name.wav", "20260501_100100.wav",
                                          "20260501_100200.wav",      "20260501_100300.wav",
                                          "20260501_100400.wav",      "20260501_100500.wav"};
    std::vector<std::string> args = {"--colony", "4", "--data-dir", dir.Path()};
    for (const auto& b : bad)
        args.push_back(dir.File(b));
    args.push_back(dir.File("20260501_100000.wav"));
    const Outcome o = RunCommand("import", args);
    // One bad file is enough for status 1, even though the good one was imported.
    EXPECT_EQ(o.status, 1);
    for (const auto& b : bad)
        EXPECT_NE(o.err.find(b), std::string::npos) << b << "\n" << o.err;
    const auto entries = EntriesOf(dir.File("journal.sqlite"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "import:20260501_100000.wav");
}

TEST(Import, AFileImportedTwiceIsJournaledOnce) {
    testing_support::TempDir dir("hive-import-test");
    // 90 s cross one minute, so the repeated file has two entries and a second import could not
    // pass by checking just one.
    WriteHum(dir.File("20260501_100000.wav"), 90.0);
    const std::vector<std::string> args = {"--colony", "5", "--data-dir", dir.Path(),
                                           dir.File("20260501_100000.wav")};
    EXPECT_EQ(RunCommand("import", args).status, 0);
    const auto first = EntriesOf(dir.File("journal.sqlite"));
    ASSERT_EQ(first.size(), 2u);
    const Outcome again = RunCommand("import", args);
    // Importing again is no failure, but the error stream must name the file that was passed over.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("20260501_100000.wav"), std::string::npos) << again.err;
    // Compares the entries themselves and not their number, so replacing the old ones with new
    // ones would show as well.
    EXPECT_EQ(EntriesOf(dir.File("journal.sqlite")), first);
}

TEST(Import, AGeneratedTootIsFoundAndRestsOnItsEntries) {
    testing_support::TempDir dir("hive-import-test");
    synth::StreamPlan plan;
    plan.seed = 500;
    plan.seconds = 150.0;
    plan.toots = 2;
    // Must equal the rate written to the WAV file below. Otherwise the toots would change pitch
    // and the labels' seconds would no longer fit the sound.
    plan.sampleRate = 8000.0;
    const synth::Stream s = synth::GenerateStream(plan);
    float peak = 0.0f;
    for (const float x : s.samples)
        peak = std::max(peak, std::fabs(x));
    std::vector<std::int16_t> pcm(s.samples.size());
    // Dividing by the peak brings the samples between -1 and 1, and 30000 leaves room below the
    // 16-bit limit of 32767.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(s.samples[i] / peak * 30000.0f));
    testing_support::WriteWav16(dir.File("20260501_140000.wav"), 8000, pcm);
    const Outcome o = RunCommand(
        "import", {"--colony", "2", "--data-dir", dir.Path(), dir.File("20260501_140000.wav")});
    EXPECT_EQ(o.status, 0) << o.err;
    auto j = journal::Journal::Open(dir.File("journal.sqlite"), journal::OpenMode::ReadOnly);
    const auto entries = j->Entries({});
    journal::EventQuery toots;
    toots.kind = journal::EventKind::Toot;
    const auto found = j->Events(toots);
    // Fatal, because the loop below would pass without checking anything if no toot were found. No
    // detect command is run: the import finds toots itself.
    ASSERT_FALSE(found.empty()) << o.out << o.err;
    const std::int64_t t0 = Ms("2026-05-01T14:00:00Z");
    for (const auto& e : found) {
        EXPECT_EQ(e.colony, "2");
        EXPECT_FALSE(e.open);
        // Within the labelled toots, and on the entries of those minutes.
        bool labelled = false;
        // An event need only overlap a label widened by 2 s on both sides. With a label from 40 s
        // to 43 s, an event from 44 s to 45 s is accepted and one starting at 46 s is not. Labels
        // count seconds from the start of the sound, hence t0.
        for (const auto& l : s.labels)
            labelled = labelled || (l.kind == events::Kind::Toot &&
                                    e.startMs <= t0 + std::llround(l.endS * 1000) + 2000 &&
                                    e.endMs >= t0 + std::llround(l.startS * 1000) - 2000);
        EXPECT_TRUE(labelled) << journal::FormatTime(e.startMs);
        ASSERT_FALSE(e.entries.empty());
        // The ids an event rests on must be those of entries really in the journal.
        for (const std::int64_t id : e.entries)
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                    [&](const journal::Entry& x) { return x.id == id; }));
    }
}

TEST(Detect, ASwarmPreparationIsDecidedOnceHoweverOftenItRuns) {
    testing_support::TempDir dir("hive-detect-test");
    synth::EntryPlan plan;
    plan.seed = 200;
    plan.colony = 9;
    plan.days = 24.0;
    // In hours: 20 * 24 = 480, so the swarm leaves at the end of day 20 of the 24, with its
    // preparation inside the history.
    plan.swarmLeavesHour = 20.0 * 24.0;
    const auto history = synth::GenerateEntries(plan);
    journal::Event toot;
    {
        // The inner block closes this journal before the program opens the same file.
        auto j = journal::Journal::Open(dir.File("journal.sqlite"));
        j->AppendAll(history.entries);
        // What an import heard stays through a new detection.
        toot.colony = "9";
        toot.kind = journal::EventKind::Toot;
        toot.startMs = history.entries[100].timeMs;
        toot.endMs = toot.startMs + 4000;
        toot.feature = "pulses";
        // This text marks the event, so that the count at the end can tell it from any toot that
        // comes from elsewhere.
        toot.explanation = "a toot";
        toot.entries = {history.entries[100].id};
        j->AddEvent(toot);
    }
    const std::vector<std::string> args = {"--colony", "9", "--data-dir", dir.Path()};
    const Outcome first = RunCommand("detect", args);
    EXPECT_EQ(first.status, 0) << first.err;
    const Outcome listed =
        RunCommand("events", {"--data-dir", dir.Path(), "--kind", "swarm-preparation"});
    EXPECT_NE(listed.out.find("swarm-preparation  colony 9"), std::string::npos) << listed.out;

    // Opens the journal anew at each call, to see what the last run wrote. Ids are set to 0
    // because a new detection may store the same events under new ones, and what must stay equal
    // is their content.
    const auto withoutIds = [&] {
        auto j = journal::Journal::Open(dir.File("journal.sqlite"), journal::OpenMode::ReadOnly);
        auto all = j->Events({});
        for (auto& e : all)
            e.id = 0;
        return all;
    };
    const auto once = withoutIds();
    EXPECT_EQ(RunCommand("detect", args).status, 0);
    // A detection that added to its earlier findings would leave the preparation twice here.
    EXPECT_EQ(withoutIds(), once);
    // Comparing the two runs is not enough for the toot: had the first run already removed it,
    // both lists would lack it and still be equal. Exactly one means neither dropped nor doubled.
    EXPECT_EQ(std::count_if(once.begin(), once.end(),
                            [](const journal::Event& e) {
                                return e.kind == journal::EventKind::Toot &&
                                       e.explanation == "a toot";
                            }),
              1);
}

} // namespace
