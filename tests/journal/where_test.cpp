// Where a journal may lie: a regular file or a URL and nothing else; and a
// journal the reader may not write (another user's folder, a read-only
// medium) read whole however its WAL files stand.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "journal/journal.h"
#include "support/journal_samples.h"
#include "support/ordinary_user.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using journal::Error;
using journal::Journal;
using journal::OpenMode;
using testing_support::AsOrdinaryUser;
using testing_support::SampleEntry;
using testing_support::TempDir;

namespace {

std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(JournalLocation, OnlyARegularFileIsAJournal) {
    TempDir dir("hive-journal-where");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.File("link-to-null"));
    fs::create_directory(dir.File("folder"));
    struct Case {
        std::string path;
        Error::Fact fact;
    };
    const std::vector<Case> cases = {
        {"/dev/null", Error::Fact::NotAFile},
        {fifo, Error::Fact::NotAFile},
        {dir.File("link-to-null"), Error::Fact::NotAFile},
        {dir.File("folder"), Error::Fact::Directory},
    };
    const auto before = Listing(dir.Path());
    for (const auto& c : cases) {
        for (const auto mode : {OpenMode::ReadWrite, OpenMode::ReadOnly}) {
            SCOPED_TRACE(c.path + (mode == OpenMode::ReadOnly ? " read-only" : ""));
            try {
                Journal::Open(c.path, mode);
                ADD_FAILURE() << "opened as a journal";
            } catch (const Error& e) {
                EXPECT_EQ(e.fact(), c.fact) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_FALSE(fs::exists("/dev/null-journal"));
    EXPECT_FALSE(fs::exists("/dev/null-wal"));
    EXPECT_EQ(Listing(dir.Path()), before);
}

// Another user's journal in a folder the reader may not write (0555, or 0755
// of another owner): closed cleanly (no -wal), with its writer still at it
// (-wal and -shm, in another process), and left by a writer killed whose
// -shm was removed afterwards (-wal only). Read whole; nothing made beside it.
TEST(JournalLocation, AJournalInAFolderTheReaderMayNotWriteIsRead) {
    struct Case {
        const char* name;
        bool writerRuns; // a writer process holds the journal open
        bool killed;     // the writer was killed and its -shm removed
    };
    const std::vector<Case> cases = {
        {"closed cleanly", false, false},
        {"its writer at it", true, false},
        {"left with its -wal alone", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("hive-journal-where");
        const std::string path = dir.File("journal.sqlite");
        // The writer: 5 entries, then waits for its end (or _exits without closing).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(ready[0]);
            auto j = Journal::Open(path);
            for (int i = 0; i < 5; ++i)
                j->Append(SampleEntry("2", 1000 * i, static_cast<std::uint64_t>(i)));
            if (!c.writerRuns && !c.killed) j.reset();
            (void)!::write(ready[1], "x", 1);
            // Killed: gone without closing anything.
            if (!c.writerRuns) ::_exit(0);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char x = 0;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[0]);
        if (!c.writerRuns) ::waitpid(writer, nullptr, 0);
        if (c.killed) {
            ASSERT_TRUE(fs::exists(path + "-wal"));
            fs::remove(path + "-shm");
        }
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
        const auto before = Listing(dir.Path());
        {
            AsOrdinaryUser user;
            try {
                auto j = Journal::Open(path, OpenMode::ReadOnly);
                const auto entries = j->Entries({});
                ASSERT_EQ(entries.size(), 5u);
                for (int i = 0; i < 5; ++i) {
                    auto expected = journal::AsStored(
                        SampleEntry("2", 1000 * i, static_cast<std::uint64_t>(i)));
                    expected.id = entries[static_cast<std::size_t>(i)].id;
                    EXPECT_EQ(entries[static_cast<std::size_t>(i)], expected);
                }
                EXPECT_EQ(j->Colonies().size(), 1u);
                EXPECT_EQ(j->LastId(), entries.back().id);
            } catch (const Error& e) {
                ADD_FAILURE() << e.what();
            }
        }
        EXPECT_EQ(Listing(dir.Path()), before);
        if (c.writerRuns) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
        }
        ::chmod(dir.Path().c_str(), 0755);
    }
}

// A journal read as it stood (the reader could make no -shm) follows what its
// owner writes afterwards, as the journal window follows a growing journal.
TEST(JournalLocation, AReaderThatMayNotWriteFollowsTheOwnersNewEntries) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs an owner who writes in a folder 0555";
    TempDir dir("hive-journal-where");
    const std::string path = dir.File("journal.sqlite");
    Journal::Open(path)->Append(SampleEntry("3", 1));
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    std::unique_ptr<Journal> reader;
    {
        AsOrdinaryUser user;
        reader = Journal::Open(path, OpenMode::ReadOnly);
        EXPECT_EQ(reader->Entries({}).size(), 1u);
    }
    // The owner writes on (its journal stays open), then closes.
    auto owner = Journal::Open(path);
    owner->Append(SampleEntry("3", 2));
    {
        AsOrdinaryUser user;
        EXPECT_EQ(reader->Entries({}).size(), 2u);
    }
    owner->Append(SampleEntry("3", 3));
    owner.reset();
    {
        AsOrdinaryUser user;
        journal::Query q;
        q.afterId = 2;
        EXPECT_EQ(reader->Entries(q).size(), 1u);
        EXPECT_EQ(reader->LastId(), 3);
    }
    reader.reset();
    ::chmod(dir.Path().c_str(), 0755);
}
