// A sound server that goes away mid-run: one message, silence, no hang; and
// --list-audio with and without a server. A program of its own, since Qt
// Multimedia talks to one sound server per process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/audio_source.h"
#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "support/fixed_interval_clock.h"
#include "support/pulse_server.h"
#include "support/sound_module.h"

namespace {

// Plays a 440 Hz tone into a sound server and reads it back through COM1, then stops the server
// and watches the port and the failure reporter. The gap between the lowest and highest sample
// tells sound from silence. The lines, the reporter and the sound module are shared by the whole
// process, so they are set before the source is made and put back at the end.
TEST(LostSound, AServerThatGoesAwayIsToldOnceAndThePortReadsSilence) {
    testing_support::PulseServer server;
    ASSERT_TRUE(server.Ok()) << server.Error().toStdString();
    server.PlayTone(440.0, 0.8);
    std::vector<std::string> failures;
    acquisition::ResetLines();
    acquisition::SetFailureReporter([&](const std::string& m) { failures.push_back(m); });
    testing_support::UseBuiltSoundModule();
    auto source = std::make_unique<acquisition::AudioSource>("");
    // The converter below takes ownership and leaves source null; this plain pointer is kept to
    // ask for the buffer level and is valid as long as the converter lives.
    auto* audio = source.get();
    acquisition::SetEndpoint(
        1, std::make_shared<acquisition::SimulatedConverter>(
               std::move(source),
               std::make_unique<testing_support::FixedIntervalClock>(1.0L / 2800.0L)));
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    QElapsedTimer t;
    t.start();
    // Ends at one buffered second or after 8 s; the assertion that follows tells the two apart.
    while (audio->BufferedSeconds() < 1.0L && t.elapsed() < 8000)
        QThread::msleep(10);
    ASSERT_GE(audio->BufferedSeconds(), 1.0L);

    // Ten samples every 10 ms, as the level meter reads.
    auto span = [] {
        // The first sample replaces both start values, so ten samples of 128 give 128 - 128 = 0.
        int lo = 255, hi = 0;
        for (int k = 0; k < 10; ++k) {
            const int s = acquisition::ReadSample(-1);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        QThread::msleep(10);
        return hi - lo;
    };
    // At 2800 samples a second one 440 Hz period takes about 6.4 samples, so ten samples cover a
    // full swing of the tone.
    EXPECT_GT(span(), 20) << "the tone is heard";
    server.Stop();
    t.restart();
    while (failures.empty() && t.elapsed() < 6000)
        span();
    // Fatal on a wrong count, because failures[0] is read next.
    ASSERT_EQ(failures.size(), 1u) << "told within seconds";
    EXPECT_NE(failures[0].find("přestal fungovat"), std::string::npos) << failures[0];
    // A span of 0 shows that the samples are equal, not what they are; the exact 128 is checked
    // after the port is opened again.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(span(), 0) << "silence";

    // Opened again with no server: silence at once, nothing more to say.
    t.restart();
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    for (int k = 0; k < 2048; ++k)
        ASSERT_EQ(acquisition::ReadSample(-1), 128);
    EXPECT_LT(t.elapsed(), 5000);
    // Counted from the start of the test: with one message already there, opening again may add
    // one more at most.
    EXPECT_LE(failures.size(), 2u);
    acquisition::ResetLines();
    acquisition::SetFailureReporter({});
    acquisition::seams::SoundModule.Reset();
}

TEST(LostSound, ListAudioPrintsTheInputsOrSaysThereAreNone) {
    for (const bool withServer : {true, false}) {
        SCOPED_TRACE(withServer ? "with a server" : "without one");
        // Declared outside the branch so that the server outlives the child process that talks to
        // it.
        std::unique_ptr<testing_support::PulseServer> server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (withServer) {
            server = std::make_unique<testing_support::PulseServer>();
            ASSERT_TRUE(server->Ok()) << server->Error().toStdString();
            env = server->Environment();
        } else {
            // A socket path that does not exist keeps the child from finding a sound server that
            // happens to run on this machine. The test's own environment stays as it was.
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/native"));
            env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("/nonexistent"));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(HIVE_ANALYZER_PROGRAM), {QStringLiteral("--list-audio")});
        ASSERT_TRUE(p.waitForFinished(15000)) << "answers without hanging";
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Having no input is a normal answer, so both rounds expect 0.
        EXPECT_EQ(p.exitCode(), 0);
        if (withServer)
            EXPECT_TRUE(out.contains(QString::fromUtf8("\tTest-microphone\t(výchozí)")))
                << out.toStdString();
        else
            EXPECT_TRUE(out.startsWith(QString::fromUtf8("Žádný zvukový vstup není k dispozici")))
                << out.toStdString();
    }
}

// The sound system is a module of the program's own, loaded only for a sound
// input; a program whose module is missing says so and fails, and still
// starts on the simulated hive.
TEST(LostSound, WithoutItsSoundModuleTheProgramSaysSoAndFailsOnlyForSound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The copy stands alone in an empty folder, so no module lies beside it.
    const QString alone = dir.filePath(QStringLiteral("hive-analyzer"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HIVE_ANALYZER_PROGRAM), alone));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(alone, {QStringLiteral("--list-audio")});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QString::fromUtf8("zvukový modul programu nelze načíst")))
        << err.toStdString();

    // The offscreen platform lets the window be painted without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(alone, {QStringLiteral("--quit-after-first-paint")});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("painted\n"));
}

} // namespace
