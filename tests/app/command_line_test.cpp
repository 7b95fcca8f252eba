// The program itself on command lines it cannot use: it ends at once with a
// message, never hanging on a pipe, reading a device without end or dying of
// an exception nobody told.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/wav_file.h"

namespace {

struct Outcome {
    bool finished = false;
    bool crashed = false;
    int code = -1;
    std::string error;
};

// Runs the program; the deadline only guards against a hang.
Outcome RunProgram(const QStringList& arguments, rlim_t addressSpace = 0) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    if (addressSpace != 0)
        program.setChildProcessModifier([addressSpace] {
            rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    program.start(QStringLiteral(HIVE_ANALYZER_BINARY), arguments);
    Outcome out;
    out.finished = program.waitForFinished(60000);
    if (!out.finished) {
        program.kill();
        program.waitForFinished();
    }
    out.crashed = program.exitStatus() == QProcess::CrashExit;
    out.code = program.exitCode();
    out.error = program.readAllStandardError().toStdString();
    return out;
}

class CommandLine : public ::testing::Test {
  protected:
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(CommandLine, WhatCannotHangOnAPortEndsTheProgramWithAMessage) {
    ASSERT_EQ(::mkfifo(Path("pipe.wav").c_str(), 0600), 0);
    const struct {
        std::string option, message;
    } cases[] = {
        {"wav:/dev/zero", "není to obyčejný soubor"},
        {"wav:" + Path("pipe.wav"), "není to obyčejný soubor"},
        {"serial:", "není zadáno zařízení"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome out =
            RunProgram({QStringLiteral("--com1"), QString::fromStdString(c.option)});
        ASSERT_TRUE(out.finished);
        EXPECT_FALSE(out.crashed);
        EXPECT_EQ(out.code, 1);
        EXPECT_NE(out.error.find("hive-analyzer: "), std::string::npos) << out.error;
        EXPECT_NE(out.error.find(c.message), std::string::npos) << out.error;
    }
}

// A recording within the length limit, but more than this run may allocate.
TEST_F(CommandLine, NoMemoryForARecordingIsToldNotAborted) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
#endif
#endif
    // 30 million 8-bit samples, as a sparse file: the samples take 120 MB.
    const std::uint32_t n = 30000000;
    const std::string file = Path("long.wav");
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    testing_support::PutWavHeader(f, 8000, 8, n);
    std::fclose(f);
    ASSERT_EQ(::truncate(file.c_str(), 44 + static_cast<off_t>(n)), 0);

    // The program with its libraries maps about 100 MB before it reads the
    // file, so 170 MB lets it start, and not add the 120 MB of samples.
    const Outcome out =
        RunProgram({QStringLiteral("--com1"), QString::fromStdString("wav:" + file)}, 170u << 20);
    ASSERT_TRUE(out.finished);
    EXPECT_FALSE(out.crashed) << out.error;
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.error.find("hive-analyzer: nedostatek paměti"), std::string::npos) << out.error;
}

} // namespace
