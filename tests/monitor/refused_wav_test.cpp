// A WAV named on the command line is read when a command starts: one that
// cannot be read ends the monitor at once with status 1 and a
// message naming it, before anything is recorded, journaled or written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "process.h"
#include "support/temp_dir.h"

using monitor_test::Process;
using namespace std::chrono_literals;
using testing_support::TempDir;

TEST(RefusedWav, EndsTheMonitorWithStatusOneNamingTheFile) {
    TempDir dir("hive-refused-wav-test");
    const std::string missing = dir.File("missing.wav");
    const std::string notWav = dir.File("text.wav");
    std::ofstream(notWav) << "no sound here\n";
    for (const std::string& wav : {missing, notWav}) {
        SCOPED_TRACE(wav);
        Process p({HIVE_ANALYZER_BINARY, "monitor", "--colony", "1", "--every", "1s", "--language",
                   "en", "--data-dir", dir.Path(), "--com1", "wav:" + wav});
        const auto status = p.Wait(30s);
        ASSERT_TRUE(status && WIFEXITED(*status)) << p.out << p.err;
        EXPECT_EQ(WEXITSTATUS(*status), 1) << p.out << p.err;
        EXPECT_NE(p.err.find(wav), std::string::npos) << p.err;
        EXPECT_EQ(p.out.find("monitoring"), std::string::npos) << p.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("journal.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("nastav.cfg")));
}
