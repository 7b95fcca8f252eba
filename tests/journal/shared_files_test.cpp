// The journal in a process that does other things with its files: whatever
// else in the process opens and closes the journal's files (a file dialog
// reading the folder, a type lookup), and whatever another program reads
// meanwhile, every entry written is in the file for the next program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/journal_samples.h"
#include "support/outside_reader.h"
#include "support/temp_dir.h"

using journal::Journal;
using journal::OpenMode;
using testing_support::OutsideEntryCount;
using testing_support::OutsideReader;
using testing_support::SampleEntry;
using testing_support::TempDir;

namespace {

void OpenAndClose(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// The analyser as a child process: a writer and a follower (the journal
// window) on one journal; an entry; the files opened and closed elsewhere in
// the process; a program outside reads; another entry. It says "ok" (or what
// went wrong) on `report`, then waits to be killed, its journal still open.
[[noreturn]] void Analyser(const std::string& path, const std::vector<std::string>& closed,
                           OutsideReader reader, int report) {
    std::string said = "ok\n";
    std::unique_ptr<Journal> writer, follower;
    try {
        writer = Journal::Open(path);
        follower = Journal::Open(path, OpenMode::ReadOnly);
        writer->Append(SampleEntry("1", 1000, 1));
        follower->LastId();
        for (const auto& suffix : closed)
            OpenAndClose(path + suffix);
        std::string output;
        const auto counted = OutsideEntryCount(reader, path, &output);

        if (counted != 1) said = "the outside reader counted wrongly: " + output + "\n";
        const std::int64_t id = writer->Append(SampleEntry("1", 2000, 2));

        if (follower->LastId() != id) said = "the follower does not see the second entry\n";
    } catch (const std::exception& e) {
        said = std::string(e.what()) + "\n";
    }
    (void)!::write(report, said.data(), said.size());
    for (;;)
        ::pause();
}

} // namespace

TEST(JournalAmongOtherFiles, ClosesElsewhereAndOutsideReadersLoseNoEntry) {
    struct Case {
        const char* name;
        std::vector<std::string> closed; // suffixes of the journal's name
        OutsideReader reader;
    };
    const std::vector<Case> cases = {
        {"no other close, python", {}, OutsideReader::Python},
        {"journal.sqlite closed, python", {""}, OutsideReader::Python},
        {"-shm closed, python", {"-shm"}, OutsideReader::Python},
        {"all three closed, python", {"", "-shm", "-wal"}, OutsideReader::Python},
        {"all three closed, sqlite3 shell", {"", "-shm", "-wal"}, OutsideReader::SqliteShell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("hive-journal-shared");
        const std::string path = dir.File("journal.sqlite");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            Analyser(path, c.closed, c.reader, report[1]);
        }
        ::close(report[1]);
        std::string said;
        char buf[256];
        ssize_t n;
        while (said.find('\n') == std::string::npos && (n = ::read(report[0], buf, sizeof buf)) > 0)
            said.append(buf, static_cast<std::size_t>(n));
        ::close(report[0]);
        EXPECT_EQ(said, "ok\n");

        // While the analyser runs, and after it was killed.
        std::string output;
        EXPECT_EQ(OutsideEntryCount(c.reader, path, &output), 2) << output;
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(OutsideEntryCount(c.reader, path, &output), 2) << output;
        const auto entries = Journal::Open(path, OpenMode::ReadOnly)->Entries({});
        EXPECT_EQ(entries.size(), 2u);
        if (entries.size() != 2) continue;
        EXPECT_EQ(entries[1].timeMs, 2000);
        EXPECT_EQ(entries[1].magnitudes, journal::AsStored(SampleEntry("1", 2000, 2)).magnitudes);
    }
}

// One process, two connections (the window's writer and the journal window)
// taking and releasing locks in every order, while the process closes other
// descriptors of the files: the locks stay with the journal, and an outside
// program still finds the journal in use.
TEST(JournalAmongOtherFiles, LocksOfOneProcessStayTogetherAndVisibleOutside) {
    TempDir dir("hive-journal-shared");
    const std::string path = dir.File("journal.sqlite");
    auto reader = Journal::Open(path, OpenMode::ReadWrite);
    reader.reset();
    // The read-only connection first, the writer after it.
    auto follower = Journal::Open(path, OpenMode::ReadOnly);
    auto writer = Journal::Open(path);
    for (int i = 0; i < 20; ++i) {
        writer->Append(SampleEntry("1", i, static_cast<std::uint64_t>(i)));
        ASSERT_EQ(follower->Entries({}).size(), static_cast<std::size_t>(i + 1));
        OpenAndClose(path);
        OpenAndClose(path + "-shm");
        if (i == 10) {
            // The follower closes and comes back while the writer goes on.
            follower.reset();
            follower = Journal::Open(path, OpenMode::ReadOnly);
        }
    }
    std::string output;
    EXPECT_EQ(OutsideEntryCount(OutsideReader::Python, path, &output), 20) << output;
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(path + "-shm"));
    writer.reset();
    follower.reset();
    // The last connection of the process gone, the files are the outside's.
    EXPECT_EQ(OutsideEntryCount(OutsideReader::Python, path, &output), 20) << output;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}
