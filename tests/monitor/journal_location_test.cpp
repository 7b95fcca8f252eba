// The commands on journals where they lie: `export` by a user who may not
// write the journal's folder prints it all, and a device, a FIFO or a folder
// named as the journal is refused with its name, nothing made beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "journal/journal.h"
#include "process.h"
#include "support/journal_samples.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using monitor_test::CountLines;
using monitor_test::Process;
using namespace std::chrono_literals;
using testing_support::TempDir;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// `export` as nobody when run as root (as the caller otherwise).
Outcome ExportAsAnotherUser(const std::string& journalPath) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
        ::execl(HIVE_ANALYZER_BINARY, HIVE_ANALYZER_BINARY, "export", "--language", "en",
                "--journal", journalPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    Outcome r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(CommandsOnJournals, ExportByAUserWhoMayNotWriteTheFolderPrintsItAll) {
    TempDir dir("hive-export-where");
    const std::string path = dir.File("journal.sqlite");
    {
        auto j = journal::Journal::Open(path);
        for (int i = 0; i < 3; ++i)
            j->Append(testing_support::SampleEntry("4", 1000 * i, static_cast<std::uint64_t>(i)));
    }
    // Not writable for the reader however it runs: 0755 of root, or 0555.
    ASSERT_EQ(::chmod(dir.Path().c_str(), ::geteuid() == 0 ? 0755 : 0555), 0);
    const auto before = Listing(dir.Path());
    const Outcome r = ExportAsAnotherUser(path);
    EXPECT_EQ(r.status, 0);
    // The header and one row per entry.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out.substr(0, 300);
    EXPECT_EQ(Listing(dir.Path()), before);
    ::chmod(dir.Path().c_str(), 0755);
}

TEST(CommandsOnJournals, ANonFileNamedAsTheJournalIsRefusedByName) {
    TempDir dir("hive-export-where");
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.File("null-link"));
    fs::create_directory(dir.File("folder"));
    const std::vector<std::string> journals = {"/dev/null", dir.File("fifo"), dir.File("null-link"),
                                               dir.File("folder")};
    const auto before = Listing(dir.Path());
    TempDir data("hive-export-where");
    std::ofstream(data.File("nastav.cfg"), std::ios::binary)
        << "1\r\n1\r\n1\r\n0\r\n1\r\n13637\r\n";
    for (const auto& journal : journals) {
        SCOPED_TRACE(journal);
        Process exportRun(
            {HIVE_ANALYZER_BINARY, "export", "--language", "en", "--journal", journal});
        ASSERT_TRUE(exportRun.Wait(30s).has_value());
        EXPECT_EQ(exportRun.out, "");
        EXPECT_EQ(CountLines(exportRun.err, "the journal " + journal + " is "), 1u)
            << exportRun.err;
        // The monitor tells it once and records on without a journal.
        Process monitor({HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--data-dir",
                         data.Path(), "--colony", "1", "--every", "0s", "--frames", "1", "--count",
                         "1", "--journal", journal});
        ASSERT_TRUE(monitor.Wait(60s).has_value());
        EXPECT_EQ(CountLines(monitor.err, "the journal " + journal + " is "), 1u) << monitor.err;
    }
    EXPECT_FALSE(fs::exists("/dev/null-journal"));
    EXPECT_FALSE(fs::exists("/dev/null-wal"));
    EXPECT_EQ(Listing(dir.Path()), before);
}
