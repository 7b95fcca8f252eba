// Paths, the current directory and the pseudo-random generator.
#include "runtime/runtime.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks path joining, the working directory, the regular-file test and the pseudo-random
// generator against fixed expectations. The two directory tests work in fresh temporary
// directories and remove them at the end. The generator is checked twice against one table of
// draws, first through an object seeded from zero, then through the global function in a process
// of its own.
TEST(JoinPath, AddsOneSeparator) {
    EXPECT_EQ(rt::JoinPath("/home/hive", "nastav.cfg"), "/home/hive/nastav.cfg");
    EXPECT_EQ(rt::JoinPath("/home/hive/", "7.dat"), "/home/hive/7.dat");
    EXPECT_EQ(rt::JoinPath("/", "7.dat"), "/7.dat");
}

TEST(CurrentDir, HasNoTrailingSeparatorExceptAtTheRoot) {
    char tmpl[] = "/tmp/rt_cwd_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // The expected path has its symbolic links resolved, as the system reports the working
    // directory; where /tmp is itself a link, comparing with the template would fail.
    char real[PATH_MAX];
    ASSERT_NE(::realpath(tmpl, real), nullptr);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    const std::string before = rt::CurrentDir();

    ASSERT_EQ(::chdir(tmpl), 0);
    EXPECT_EQ(rt::CurrentDir(), real);
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(rt::CurrentDir(), "/");

    ASSERT_EQ(::chdir(before.c_str()), 0);
    ::rmdir(tmpl);
}

TEST(FileExists, OnlyForRegularFiles) {
    char tmpl[] = "/tmp/rt_exists_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/1.dat") << "1\r\n";
    EXPECT_TRUE(rt::FileExists(dir + "/1.dat"));
    EXPECT_FALSE(rt::FileExists(dir + "/2.dat"));
    EXPECT_FALSE(rt::FileExists(dir));
    ::unlink((dir + "/1.dat").c_str());
    ::rmdir(tmpl);
}

// Seed := Seed * 134775813 + 1 (mod 2^32), result = Seed * range / 2^32, starting
// from seed 0. Expected values worked out independently.
const std::vector<std::pair<std::int32_t, std::int32_t>> kFirstDraws = {
    {100, 0}, {100, 3}, {100, 86}, {1000, 202}, {2147483647, 586093958}, {1, 0}, {7, 2},
};

TEST(Random, FollowsTheFixedSequence) {
    rt::RandomSequence fromZero;
    // The order of the table matters, since each draw advances the seed: the second draw has seed
    // 134775814, and 134775814 * 100 / 2^32 = 3.
    for (const auto& [range, value] : kFirstDraws)
        EXPECT_EQ(fromZero.Next(range), value) << range;

    rt::RandomSequence sequence(12345);
    std::vector<std::int32_t> first;
    for (int i = 0; i < 1000; ++i) {
        first.push_back(sequence.Next(201));
        EXPECT_GE(first.back(), 0);
        EXPECT_LT(first.back(), 201);
    }
    rt::RandomSequence again(12345);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(again.Next(201), first[i]) << i;
}

// The program never seeds: a fresh process must start from seed 0. The
// threadsafe death-test style re-runs this test in a new process.
TEST(RandomDeathTest, UnseededProcessStartsAtZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (const auto& [range, value] : kFirstDraws)
                if (rt::Random(range) != value) std::_Exit(1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
