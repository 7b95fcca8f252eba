// `hive-analyzer export` on a journal of known entries: the selection the
// options make, both layouts, the same bytes as the library writes, and
// clear messages for what it cannot do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal/csv.h"
#include "journal/journal.h"
#include "process.h"
#include "support/journal_samples.h"
#include "support/write_targets.h"

namespace fs = std::filesystem;
using monitor_test::Process;
using namespace std::chrono_literals;

namespace {

// Runs the real export command on six known entries and compares its bytes with those the
// library's own CSV writer gives for the entries that should be selected. The fixture makes the
// journal and keeps the entries as they read back; RunExport starts the program and checks its
// exit status; Csv makes the expected text. As that comparison cannot show a mistake the two
// share, one test spells out the columns and a row by hand. The rest cover output files, wrong
// arguments and which folder a path is taken from.
struct Fixture {
    std::string dir;
    std::vector<journal::Entry> entries;
    Fixture() {
        // An array and not a pointer to the literal, because mkdtemp writes the folder's name over
        // the X's in place.
        char tmpl[] = "/tmp/hive-export-test-XXXXXX";
        dir = ::mkdtemp(tmpl);
        auto j = journal::Journal::Open(dir + "/journal.sqlite");
        const std::int64_t day = 86'400'000;
        const std::int64_t t0 = *journal::ParseTime("2026-05-01");
        int seed = 1;
        // Gives indexes 0 to 2 to colony 1 and 3 to 5 to colony 2, at 01:00 on 1, 2 and 3 May.
        // Entries d and d + 3 share their time, which makes the order of equal times part of what
        // the tests check.
        for (const std::string colony : {"1", "2"})
            for (std::int64_t d = 0; d < 3; ++d) {
                auto e = testing_support::SampleEntry(colony, t0 + d * day + 3600'000, seed++);
                e.sampleRate = 2793.0; // 1.36376953125 Hz a bin, as labelled
                e.id = j->Append(e);
                // The id is set first, so that the kept copy carries it. AsStored is needed since
                // a journal keeps magnitudes with less precision than the entry was made with.
                entries.push_back(journal::AsStored(e));
            }
    }
    ~Fixture() { fs::remove_all(dir); }
};

// The status is checked here, so a caller only states the one it expects. The error text is copied
// out when err is given; the return value is the output stream alone.
std::string RunExport(const std::vector<std::string>& args, int expectStatus,
                      std::string* err = nullptr) {
    std::vector<std::string> full = {HIVE_ANALYZER_BINARY, "export", "--language", "en"};
    full.insert(full.end(), args.begin(), args.end());
    Process p(full);
    const auto status = p.Wait(30s);
    EXPECT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), expectStatus) << p.err;
    if (err) *err = p.err;
    return p.out;
}

std::string Csv(const std::vector<journal::Entry>& entries, journal::CsvLayout layout) {
    std::ostringstream s;
    journal::WriteCsv(s, entries, layout);
    return s.str();
}

} // namespace

TEST(Export, SelectsByColonyAndTimeInBothLayouts) {
    Fixture f;
    const auto& e = f.entries;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<journal::Entry> expected;
        journal::CsvLayout layout;
    };
    // Oldest first: the entries of both colonies interleave by time.
    const std::vector<Case> cases = {
        {"all", {}, {e[0], e[3], e[1], e[4], e[2], e[5]}, journal::CsvLayout::Wide},
        {"one colony", {"--colony", "2"}, {e[3], e[4], e[5]}, journal::CsvLayout::Wide},
        {"a day, long",
         {"--from", "2026-05-02", "--to", "2026-05-02", "--layout", "long"},
         {e[1], e[4]},
         journal::CsvLayout::Long},
        {"from a time",
         {"--colony", "1", "--from", "2026-05-02T01:00:00Z"},
         {e[1], e[2]},
         journal::CsvLayout::Wide},
        {"nothing", {"--colony", "9"}, {}, journal::CsvLayout::Wide},
    };
    // Each case runs on the same journal, since exporting leaves it as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data-dir", f.dir});
        EXPECT_EQ(RunExport(args, 0), Csv(c.expected, c.layout));
    }
}

TEST(Export, NamesKindScaleAndFrequenciesAndWritesTheStoredMagnitudes) {
    Fixture f;
    // Bin 10 is the first exported: 10 * 1.36376953125 = 13.6376953125, which the wide header
    // rounds to 13.638, and bin 11 gives 15.001. The last is bin 512, at 698.250. A wrong bin
    // offset or width would shift these labels.
    const std::string wide = RunExport({"--data-dir", f.dir, "--colony", "1"}, 0);
    const std::string header = wide.substr(0, wide.find("\r\n"));
    EXPECT_NE(header.find(",hz_per_bin,scale,"), std::string::npos) << header;
    EXPECT_NE(header.find(",maxima_hz,peaks_hz,fit_c0,"), std::string::npos) << header;
    EXPECT_NE(header.find(",fit_c7,13.638,15.001,"), std::string::npos) << header;
    // The fit has eight coefficients, c0 to c7, with the first frequency straight after them.
    EXPECT_EQ(header.find("fit_c8"), std::string::npos) << header;
    EXPECT_EQ(header.substr(header.size() - 8), ",698.250");

    // The long layout has a row for each magnitude and gives the frequency unrounded,
    // 13.6376953125 where the wide header says 13.638.
    const std::string long_ =
        RunExport({"--data-dir", f.dir, "--colony", "1", "--layout", "long"}, 0);
    const auto& e = f.entries[0];
    // The first bin of the first entry: its magnitude as the binary32 kept,
    // in its own shortest text (9 digits at most), not a double's 17.
    const std::string first =
        "id,time_utc,kind,colony,hz_per_bin,scale,frequency_hz,magnitude\r\n" +
        std::to_string(e.id) + "," + journal::FormatTime(e.timeMs) +
        ",recording,1,1.36376953125,measured,13.6376953125," +
        journal::CsvMagnitude(e.magnitudes[0]) + "\r\n";
    EXPECT_EQ(long_.substr(0, first.size()), first);
    // Eleven characters hold nine digits and a leading "0.", but not the 17 digits a double may
    // need.
    EXPECT_LE(journal::CsvMagnitude(e.magnitudes[0]).size(), 11u);
}

TEST(Export, WritesAFileWholeOrNotAtAll) {
    Fixture f;
    const std::string out = f.dir + "/out.csv";
    // No --layout is given, so this also fixes wide as the default.
    RunExport({"--journal", f.dir + "/journal.sqlite", "--output", out}, 0);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    journal::Query q;
    // The expected entries are read from the journal with an empty query, which selects everything
    // in the order the export uses.
    EXPECT_EQ(s.str(), Csv(journal::Journal::Open(f.dir + "/journal.sqlite")->Entries(q),
                           journal::CsvLayout::Wide));
    // Into a folder that does not exist: told, nothing left behind.
    std::string err;
    RunExport({"--data-dir", f.dir, "--output", f.dir + "/none/out.csv"}, 1, &err);
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
}

TEST(Export, SaysWhatIsWrong) {
    Fixture f;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The "xx" comes after the "en" that RunExport puts in front, and must be refused all the
    // same.
    const std::vector<Case> cases = {
        {{"--data-dir", f.dir, "--from", "1.5.2026"}, "is not a date"},
        {{"--data-dir", f.dir, "--layout", "tall"}, "wide or long"},
        {{"--journal", f.dir + "/missing.sqlite"}, "no journal"},
        {{"--data-dir", f.dir, "extra"}, "unexpected argument"},
        {{"--data-dir", f.dir, "--language", "xx"}, "xx"},
    };
    for (const auto& c : cases) {
        std::string err;
        RunExport(c.args, 1, &err);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(f.dir + "/missing.sqlite"));
}

// An export only reads: a data folder that is not there is not made.
TEST(Export, TheDataDirectoryIsWhereTheJournalIsAndIsNeverMade) {
    Fixture f;
    const std::string fresh = f.dir + "/new/data";
    std::string err;
    RunExport({"--data-dir", fresh}, 1, &err);
    EXPECT_FALSE(fs::exists(f.dir + "/new"));
    // The message gives the full path, which shows that the journal is looked for as
    // journal.sqlite directly inside the data folder.
    EXPECT_NE(err.find("there is no journal at " + fresh + "/journal.sqlite"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(fresh + "/journal.sqlite"));
}

TEST(Export, AJournalFileIsNamedFromWhereTheProgramStarts) {
    Fixture f;
    // Left empty: a program that looked for the journal in its data folder would find none and
    // fail.
    fs::create_directory(f.dir + "/elsewhere");
    // Started in f.dir: "journal.sqlite" is f.dir's, though the data folder is another.
    const auto old = fs::current_path();
    // The working folder belongs to the whole process and the program inherits it. It is put back
    // before the comparison, and before the fixture removes the folder the process would otherwise
    // still be in.
    fs::current_path(f.dir);
    const std::string out =
        RunExport({"--journal", "journal.sqlite", "--data-dir", "elsewhere"}, 0);
    fs::current_path(old);
    EXPECT_EQ(out, Csv({f.entries[0], f.entries[3], f.entries[1], f.entries[4], f.entries[2],
                        f.entries[5]},
                       journal::CsvLayout::Wide));
}

namespace {

// --output by the rules of every file the program writes: a device or a
// pipe written in place, a write error told with a non-zero status, only
// the links the kernel would follow followed, no predictable temporary.
TEST(Export, TheOutputIsWrittenAsACarefulPlainWriteWould) {
    Fixture f;
    const std::string journalPath = f.dir + "/journal.sqlite";
    const std::string expected =
        Csv(journal::Journal::Open(journalPath)->Entries({}), journal::CsvLayout::Wide);
    // A new set of targets for each kind keeps what one run leaves from reaching the next. A kind
    // that cannot be made on this machine is skipped with its reason and does not fail the test.
    for (const auto kind : testing_support::WriteTargets::All()) {
        SCOPED_TRACE(testing_support::WriteTargets::Name(kind));
        testing_support::WriteTargets targets;
        std::string why;
        if (!targets.Make(kind, "out.csv", &why)) {
            std::printf("skipped: %s\n", why.c_str());
            continue;
        }
        // Started directly and not through RunExport, which wants one status known beforehand;
        // here success or failure depends on the kind, and Check decides.
        Process p({HIVE_ANALYZER_BINARY, "export", "--language", "en", "--journal", journalPath,
                   "--output", targets.Path("out.csv")});
        const auto status = p.Wait(30s);
        ASSERT_TRUE(status.has_value());
        targets.Check(kind, "out.csv", WIFEXITED(*status) && WEXITSTATUS(*status) == 0, p.err,
                      expected);
        // Check is told only whether the run succeeded. For this kind the status itself must be 1,
        // an orderly refusal.
        if (kind == testing_support::WriteTargets::ForeignLink) {
            EXPECT_EQ(WEXITSTATUS(*status), 1);
        }
    }
}

} // namespace
