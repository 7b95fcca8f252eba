// WAV recordings through the simulated converter: every encoding it takes,
// stereo mixed down, looping and resampling, and the files it refuses.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "runtime/runtime.h"
#include "support/fixed_interval_clock.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(tag[i]));
}

// One channel value in the file's encoding.
void putSample(Bytes& b, std::uint32_t format, std::uint32_t bits, double x) {
    if (format == 3) {
        const float f = static_cast<float>(x);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
        return;
    }
    switch (bits) {
    case 8:
        b.push_back(static_cast<unsigned char>(std::lround(x * 128.0) + 128));
        break;
    case 16:
        put16(b, static_cast<std::uint32_t>(std::lround(x * 32767.0)) & 0xFFFF);
        break;
    case 24: {
        const std::uint32_t u = static_cast<std::uint32_t>(std::lround(x * 8388607.0));
        put16(b, u & 0xFFFF);
        b.push_back(static_cast<unsigned char>(u >> 16));
        break;
    }
    default:
        put32(b, static_cast<std::uint32_t>(std::llround(x * 2147483647.0)));
    }
}

struct Wav {
    std::uint32_t format = 1, bits = 16, channels = 1, rate = 8000;
    bool extensible = false;
    std::vector<std::vector<double>> frames; // frames[i][channel]
};

Bytes encode(const Wav& w) {
    Bytes fmt;
    put16(fmt, w.extensible ? 0xFFFE : w.format);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    put32(fmt, w.rate * w.channels * (w.bits / 8));
    put16(fmt, w.channels * (w.bits / 8));
    put16(fmt, w.bits);
    if (w.extensible) {
        put16(fmt, 22);     // extension size
        put16(fmt, w.bits); // valid bits
        put32(fmt, 0);      // channel mask
        put16(fmt, w.format);
        const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guidTail, guidTail + 14);
    }
    Bytes data;
    for (const auto& frame : w.frames)
        for (double x : frame)
            putSample(data, w.format, w.bits, x);

    Bytes file;
    putTag(file, "RIFF");
    put32(file, 0); // patched below
    putTag(file, "WAVE");
    putTag(file, "LIST"); // a chunk the reader must step over, odd length and padded
    put32(file, 3);
    file.insert(file.end(), {'a', 'b', 'c', 0});
    putTag(file, "fmt ");
    put32(file, static_cast<std::uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    putTag(file, "data");
    put32(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    return file;
}

class WavFiles : public ::testing::Test {
  public:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path =
            QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string path(const std::string& name) const {
        return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
    }

  protected:
    void TearDown() override { acquisition::ResetLines(); }
    QTemporaryDir dir_;
};

Wav mono(std::uint32_t format, std::uint32_t bits, std::vector<double> xs) {
    Wav w;
    w.format = format;
    w.bits = bits;
    for (double x : xs)
        w.frames.push_back({x});
    return w;
}

TEST_F(WavFiles, ReadsEveryEncodingItTakesExactly) {
    // Values every encoding holds exactly (8-bit full scale is 128 steps).
    const std::vector<double> xs = {0.0, 0.5, -0.5, 0.25, -1.0, 0.125};
    const struct {
        const char* what;
        std::uint32_t format, bits;
        bool extensible;
        double step; // one step of the encoding, the reading's tolerance
    } cases[] = {
        {"PCM 8 bit", 1, 8, false, 1.0 / 128},
        {"PCM 16 bit", 1, 16, false, 1.0 / 32767},
        {"PCM 24 bit", 1, 24, false, 1.0 / 8388607},
        {"PCM 32 bit", 1, 32, false, 1.0 / 2147483647},
        {"float 32 bit", 3, 32, false, 0.0},
        {"extensible PCM 24 bit", 1, 24, true, 1.0 / 8388607},
        {"extensible float 32 bit", 3, 32, true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wav w = mono(c.format, c.bits, xs);
        w.extensible = c.extensible;
        w.rate = 11025;
        acquisition::WavSource source(write("take.wav", encode(w)));
        EXPECT_EQ(source.SampleRate(), 11025u);
        ASSERT_EQ(source.Samples().size(), xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(source.Samples()[i], xs[i], c.step) << "sample " << i;
    }
}

TEST_F(WavFiles, StereoIsMixedDownToTheMeanOfTheChannels) {
    Wav w;
    w.channels = 2;
    w.frames = {{0.5, -0.25}, {-0.5, 0.25}, {1.0, 1.0}, {0.0, -1.0}};
    w.format = 3;
    w.bits = 32;
    acquisition::WavSource source(write("stereo.wav", encode(w)));
    EXPECT_EQ(source.Samples(), (std::vector<float>{0.125f, -0.125f, 1.0f, -0.5f}));
}

TEST_F(WavFiles, PlaysInALoopWithFullScaleOnZeroToFiveVolts) {
    // Steady levels pass the converter's input filter unchanged, however long
    // the recording has been looping.
    const struct {
        double x;
        long double volts;
    } levels[] = {{0.0, 2.5L}, {0.5, 3.75L}, {-0.5, 1.25L}, {1.0, 5.0L}, {-1.0, 0.0L}};
    for (const auto& level : levels) {
        Wav w = mono(3, 32, std::vector<double>(400, level.x));
        w.rate = 8000;
        acquisition::WavSource source(write("level.wav", encode(w)));
        for (long double t : {0.0L, 0.0123L, 0.05L, 3600.0L, 3600.0004L})
            EXPECT_NEAR(static_cast<double>(source.Volts(t)), static_cast<double>(level.volts),
                        1e-3)
                << "level " << level.x << ", t = " << t;
    }
}

TEST_F(WavFiles, TheConverterResamplesTheRecordingToItsOwnClock) {
    // One second of a 100 Hz sine at 8 kHz, heard by the converter at 2.8 kHz
    // across the loop point: each code is the sine's code at that instant.
    Wav w;
    for (int i = 0; i < 8000; ++i)
        w.frames.push_back({0.8 * std::sin(2.0 * M_PI * 100.0 * i / 8000.0)});
    auto converter = std::make_shared<acquisition::SimulatedConverter>(
        std::make_unique<acquisition::WavSource>(write("sine.wav", encode(w))),
        std::make_unique<testing_support::FixedIntervalClock>(1.0L / 2800.0L));
    acquisition::ResetLines();
    acquisition::SetEndpoint(1, converter);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    for (int k = 0; k < 3000; ++k) {
        const long double t = k / 2800.0L;
        const int expected = acquisition::QuantiseVolts(
            2.5L + 2.0L * std::sin(2.0L * static_cast<long double>(M_PI) * 100.0L * t));
        ASSERT_NEAR(acquisition::ReadSample(-1), expected, 1) << "sample " << k;
    }
}

// ---- files it refuses -------------------------------------------------------

Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

TEST_F(WavFiles, AFileThatCannotBeUsedIsRefusedNamingTheFileAndTheReason) {
    const Bytes good = encode(mono(1, 16, {0.1, 0.2, 0.3, 0.4}));
    const std::size_t header = good.size() - 8; // up to the data
    Wav adpcm = mono(1, 16, {0.1, 0.2});
    adpcm.format = 2;
    adpcm.bits = 4;
    Wav twelve = mono(1, 16, {0.1});
    twelve.bits = 12;
    Wav halfFloat = mono(3, 16, {0.1});
    Wav empty = mono(1, 16, {});
    Wav noChannels = mono(1, 16, {0.1});
    noChannels.channels = 0;
    Bytes noData = cut(good, header - 8); // stops right after the fmt chunk

    const struct {
        const char* name;
        std::function<void(WavFiles&, const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"missing.wav", [](WavFiles&, const std::string&) {}, "soubor neexistuje"},
        {"notes.wav",
         [](WavFiles& t, const std::string& n) {
             t.write(n, {'b', 'e', 'e', 's'});
         },
         "není to soubor WAV"},
        {"empty.wav", [](WavFiles& t, const std::string& n) { t.write(n, {}); },
         "není to soubor WAV"},
        {"avi.wav",
         [](WavFiles& t, const std::string& n) {
             Bytes b = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
             t.write(n, b);
         },
         "není to soubor WAV"},
        {"riff-only.wav", [&](WavFiles& t, const std::string& n) { t.write(n, cut(good, 6)); },
         "soubor je zkrácený"},
        {"cut-in-fmt.wav", [&](WavFiles& t, const std::string& n) { t.write(n, cut(good, 40)); },
         "soubor je zkrácený"},
        {"cut-in-data.wav",
         [&](WavFiles& t, const std::string& n) { t.write(n, cut(good, good.size() - 3)); },
         "soubor je zkrácený"},
        {"no-data.wav", [&](WavFiles& t, const std::string& n) { t.write(n, noData); },
         "chybí v něm blok dat"},
        {"adpcm.wav", [&](WavFiles& t, const std::string& n) { t.write(n, encode(adpcm)); },
         "kódování není podporováno (formát 2, 4 bitů)"},
        {"twelve.wav", [&](WavFiles& t, const std::string& n) { t.write(n, encode(twelve)); },
         "kódování není podporováno (formát 1, 12 bitů)"},
        {"half-float.wav",
         [&](WavFiles& t, const std::string& n) { t.write(n, encode(halfFloat)); },
         "kódování není podporováno (formát 3, 16 bitů)"},
        {"silence.wav", [&](WavFiles& t, const std::string& n) { t.write(n, encode(empty)); },
         "neobsahuje žádné vzorky"},
        {"no-channels.wav",
         [&](WavFiles& t, const std::string& n) { t.write(n, encode(noChannels)); },
         "blok formátu si odporuje"},
        {"folder.wav",
         [](WavFiles& t, const std::string& n) {
             QDir().mkpath(QString::fromStdString(t.path(n)));
         },
         "soubor nelze přečíst"},
        // Neither read until the memory runs out nor waited on for ever.
        {"zero.wav",
         [](WavFiles& t, const std::string& n) {
             ASSERT_EQ(::symlink("/dev/zero", t.path(n).c_str()), 0);
         },
         "není to obyčejný soubor"},
        {"fifo.wav",
         [](WavFiles& t, const std::string& n) { ASSERT_EQ(::mkfifo(t.path(n).c_str(), 0600), 0); },
         "není to obyčejný soubor"},
        // A header announcing two gigabytes of samples (a sparse file): refused
        // before any sample is read.
        {"hours.wav",
         [&](WavFiles& t, const std::string& n) {
             Bytes b = cut(good, header);
             const std::uint32_t length = 0x7FFFFFF0u;
             for (int i = 0; i < 4; ++i)
                 b[header - 4 + static_cast<std::size_t>(i)] =
                     static_cast<unsigned char>(length >> (8 * i));
             t.write(n, b);
             ASSERT_EQ(::truncate(t.path(n).c_str(), static_cast<off_t>(header) + length), 0);
         },
         "je příliš dlouhý (vzorků 1073741816, 2236 min 57 s při 8000 Hz); přehraje se nejvýše "
         "33554432 vzorků"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(*this, c.name);
        const std::string file = path(c.name);
        try {
            acquisition::WavSource source(file);
            ADD_FAILURE() << "accepted";
        } catch (const rt::Error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Soubor WAV „" + file + "“: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

} // namespace
