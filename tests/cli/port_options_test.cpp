// What the command line hangs on COM1 and COM2 (device paths that do not
// exist: no serial device is touched).
#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/seams.h"
#include "acquisition/serial_port.h"
#include "cli/port_options.h"
#include "runtime/runtime.h"
#include "support/fixed_interval_clock.h"
#include "support/lines_environment.h"

namespace {

using acquisition::PortChoice;
using Kind = PortChoice::Kind;

// Seconds between two samples. The clock and the expected values must share it, or sample k would
// be compared with the signal at another moment.
constexpr long double kInterval = 1.0L / 2800.0L;

// Installs endpoints from a command line and reads them through the port, comparing the samples
// with a separately made signal source.
class Endpoints : public testing_support::LinesTest {
  protected:
    // Parses `arguments` as the program does and installs what they name.
    static void install(QStringList arguments) {
        QCommandLineParser parser;
        cli::AddLineOptions(parser);
        arguments.prepend(QStringLiteral("hive-analyzer"));
        ASSERT_TRUE(parser.parse(arguments)) << parser.errorText().toStdString();
        const rt::ScopedStandIn clock(acquisition::seams::SimulatedClock, [] {
            return std::make_unique<testing_support::FixedIntervalClock>(kInterval);
        });
        cli::InstallEndpoints(parser);
    }
};

TEST(ParsePortChoice, NamesEveryKindOfThingThatCanHangOnAPort) {
    // Fields that a kind does not use keep their defaults: seed 1, frequency 0, empty path. Case
    // is ignored in the keyword but kept in the rest, so "wav:Colony 7 (May).WAV" keeps its
    // capitals. A bare path is a recording if it ends in .wav in either case, otherwise a device.
    const struct {
        const char* text;
        int port;
        Kind kind;
        std::uint64_t seed;
        long double hz;
        const char* path;
    } cases[] = {
        {"none", 1, Kind::None, 1, 0, ""},
        {"NONE", 2, Kind::None, 1, 0, ""},
        {"hive", 1, Kind::Hive, 1, 0, ""},
        {"Hive:42", 2, Kind::Hive, 42, 0, ""},
        {"tone:440", 1, Kind::Tone, 1, 440, ""},
        {"tone:62.5", 1, Kind::Tone, 1, 62.5L, ""},
        {"wav:hive.wav", 1, Kind::Wav, 1, 0, "hive.wav"},
        {"wav:Colony 7 (May).WAV", 1, Kind::Wav, 1, 0, "Colony 7 (May).WAV"},
        {"wav:recording.raw", 1, Kind::Wav, 1, 0, "recording.raw"},
        {"/home/beekeeper/Hive.WAV", 2, Kind::Wav, 1, 0, "/home/beekeeper/Hive.WAV"},
        {"audio", 1, Kind::Audio, 1, 0, ""},
        {"Audio:USB Microphone", 2, Kind::Audio, 1, 0, "USB Microphone"},
        {"audio:alsa_input.usb-0d8c.mono", 1, Kind::Audio, 1, 0, "alsa_input.usb-0d8c.mono"},
        {"serial:/nonexistent/usb-adapter", 1, Kind::Device, 1, 0, "/nonexistent/usb-adapter"},
        {"/nonexistent/usb-adapter", 2, Kind::Device, 1, 0, "/nonexistent/usb-adapter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PortChoice s = cli::ParsePortChoice(c.text, c.port);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.seed, c.seed);
        // Exact comparison works because 440 and 62.5 have exact binary values.
        EXPECT_EQ(s.frequency, c.hz);
        EXPECT_EQ(s.path, c.path);
    }
    // "serial" means the port's usual device; the names are mapped, never opened.
    EXPECT_EQ(cli::ParsePortChoice("serial", 1).kind, Kind::Device);
    EXPECT_EQ(cli::ParsePortChoice("serial", 1).path, "/dev/ttyS0");
    EXPECT_EQ(cli::ParsePortChoice("serial", 2).path, "/dev/ttyS1");
}

TEST(ParsePortChoice, RefusesWhatItCannotHangOnAPortSayingWhichOption) {
    // Covers missing values, text that is no number, frequencies of zero or below, one too large
    // to represent, and device names without a path.
    const char* const cases[] = {
        "",        "bogus",        "hive:", "hive:x", "tone:", "tone:-3", "tone:0",
        "tone:ab", "tone:1e99999", "wav:",  "COM1",   "ttyS0", "serial:", "SERIAL:"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            cli::ParsePortChoice(text, 2);
            ADD_FAILURE() << "accepted";
        } catch (const rt::Error& e) {
            // rfind with position 0 tests for a prefix: "hive:x" on port 2 must give a message
            // starting "--com2 hive:x: ". The option is named from the port number, the value
            // repeated as typed.
            EXPECT_EQ(std::string(e.what()).rfind("--com2 " + std::string(text) + ": ", 0), 0u)
                << e.what();
        }
    }
}

TEST_F(Endpoints, ByDefaultTheHiveHangsOnCom1AndNothingOnCom2) {
    install({});
    // The cast gives null for an empty port and for an endpoint of another type, so one check
    // covers both.
    EXPECT_NE(std::dynamic_pointer_cast<acquisition::SimulatedConverter>(acquisition::Endpoint(1)),
              nullptr);
    EXPECT_EQ(acquisition::Endpoint(2), nullptr);

    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    // Seed 1 is what a plain "hive" is parsed to, so this second hive yields the same signal as
    // the installed one. Sample k is taken at k intervals, the first at time 0.
    acquisition::SyntheticHive hive(1);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(acquisition::ReadSample(-1),
                  acquisition::QuantiseVolts(hive.Volts(kInterval * k)));
}

TEST_F(Endpoints, TheOptionsChooseWhatHangsOnEachPort) {
    install({"--com1", "none", "--com2", "tone:700"});
    EXPECT_EQ(acquisition::Endpoint(1), nullptr);
    PORTINC::OPENCOM("com2:9600,N,8,1");
    PORTINC::TXD(1);
    // At 2800 samples a second a 700 Hz tone moves a quarter period per sample, so a clock off by
    // one step would show at once.
    acquisition::PureTone tone(700.0L);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(acquisition::ReadSample(-1),
                  acquisition::QuantiseVolts(tone.Volts(kInterval * k)))
            << "sample " << k;

    // Named, not opened: the endpoint opens only when COM2 is selected.
    install({"--com2", "/nonexistent/usb-adapter"});
    const auto device =
        std::dynamic_pointer_cast<acquisition::SerialPortEndpoint>(acquisition::Endpoint(2));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Device(), "/nonexistent/usb-adapter");
    // Reading the device name must not have opened it.
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(Endpoints, AWavFileThatCannotBePlayedInstallsNothing) {
    QTemporaryDir dir;
    // The folder is new and empty, so the file is certain to be missing.
    const std::string missing = QDir(dir.path()).filePath(QStringLiteral("gone.wav")).toStdString();
    try {
        install({"--com2", QString::fromStdString("wav:" + missing)});
        ADD_FAILURE() << "accepted";
    } catch (const rt::Error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    // COM1 would get the hive by default. Finding it empty shows that the bad COM2 choice was met
    // before either port was filled.
    EXPECT_EQ(acquisition::Endpoint(1), nullptr) << "COM1's hive is not installed either";
}

} // namespace
