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

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "acquisition/wav_reader.h"
#include "runtime/runtime.h"
#include "support/fixed_interval_clock.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds WAV files byte by byte, stores them in a temporary directory and checks what the reader
// and the simulated converter make of them. The put functions append little-endian values,
// encode() assembles them into a whole file from a Wav description, and WavFiles::write() puts it
// on disk. From there a WavSource or WavReader opens the path. Accepted files are compared by
// samples, volts or converter codes; refused ones must throw rt::Error with the expected Czech
// reason in its text.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies exactly four characters and no terminator, so a shorter name must be padded by the
// caller, as in "fmt " with its space.
void putTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(tag[i]));
}

// One channel value in the file's encoding.
void putSample(Bytes& b, std::uint32_t format, std::uint32_t bits, double x) {
    // A float is always written as four bytes, whatever bits says; the 16-bit float case differs
    // from a valid file in its declared format alone. memcpy takes over the bit pattern without
    // converting the value.
    if (format == 3) {
        const float f = static_cast<float>(x);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
        return;
    }
    switch (bits) {
    case 8:
        // Eight-bit samples are unsigned around 128: -1.0 gives 0 and 0.125 gives 144. x must stay
        // below 1.0, which would give 256 and not fit in a byte.
        b.push_back(static_cast<unsigned char>(std::lround(x * 128.0) + 128));
        break;
    case 16:
        // Halves round away from zero: 0.5 becomes 16384 and -0.5 becomes -16384, stored as
        // 0xC000. The mask keeps the two's complement bits.
        put16(b, static_cast<std::uint32_t>(std::lround(x * 32767.0)) & 0xFFFF);
        break;
    case 24: {
        // 0.5 becomes 4194304, or 0x400000, stored as 00 00 40. The cast to unsigned keeps the
        // sign in the top byte of the three.
        const std::uint32_t u = static_cast<std::uint32_t>(std::lround(x * 8388607.0));
        put16(b, u & 0xFFFF);
        b.push_back(static_cast<unsigned char>(u >> 16));
        break;
    }
    // Takes 32-bit samples and also the odd widths of the refused files, such as 4 and 12 bits,
    // whose sample bytes do not matter.
    default:
        put32(b, static_cast<std::uint32_t>(std::llround(x * 2147483647.0)));
    }
}

// Describes a file to encode, by default 16-bit mono PCM at 8000 Hz. Nothing checks the fields
// against each other or against the frames, so a test can state a header that contradicts its
// data.
struct Wav {
    std::uint32_t format = 1, bits = 16, channels = 1, rate = 8000;
    bool extensible = false;
    std::vector<std::vector<double>> frames; // frames[i][channel]
};

Bytes encode(const Wav& w) {
    Bytes fmt;
    // 0xFFFE marks the extensible layout; the real format code then follows further down, as the
    // first two bytes of the subformat.
    put16(fmt, w.extensible ? 0xFFFE : w.format);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    // Bytes per second, 8000 * 1 * 2 = 16000 for the defaults. Whole-number division makes 4 bits
    // count as 0 bytes and 12 bits as 1, and a huge rate wraps modulo 2^32, which unsigned
    // arithmetic permits.
    put32(fmt, w.rate * w.channels * (w.bits / 8));
    put16(fmt, w.channels * (w.bits / 8));
    put16(fmt, w.bits);
    if (w.extensible) {
        // 22 = 2 for the valid bits, 4 for the mask and 16 for the subformat. The whole chunk
        // grows from 16 to 40 bytes.
        put16(fmt, 22);     // extension size
        put16(fmt, w.bits); // valid bits
        put32(fmt, 0);      // channel mask
        put16(fmt, w.format);
        // Completes the standard audio subformat GUID, whose first two bytes are the format code
        // just written.
        const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guidTail, guidTail + 14);
    }
    // The samples are encoded by the real format even when the header says 0xFFFE.
    Bytes data;
    for (const auto& frame : w.frames)
        for (double x : frame)
            putSample(data, w.format, w.bits, x);

    Bytes file;
    putTag(file, "RIFF");
    put32(file, 0); // patched below
    putTag(file, "WAVE");
    putTag(file, "LIST"); // a chunk the reader must step over, odd length and padded
    // The length counts the three letters and not the padding byte after them, since RIFF chunks
    // start at even offsets. A reader that skipped just three bytes would look for "fmt " one byte
    // too early.
    put32(file, 3);
    file.insert(file.end(), {'a', 'b', 'c', 0});
    putTag(file, "fmt ");
    put32(file, static_cast<std::uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    putTag(file, "data");
    put32(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    // The RIFF length leaves out the tag and the length field itself. It can be filled in only
    // once the file is complete.
    const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    return file;
}

// Gives each test its own temporary directory. write() and path() are public because the lambdas
// in the refusal table reach them through a plain WavFiles reference, which protected access from
// a derived test class would not allow.
class WavFiles : public ::testing::Test {
  public:
    // Overwrites a file of the same name, so loops can reuse one name as long as they open the
    // source after writing.
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path =
            QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so fwrite is skipped; the file still
        // exists with zero bytes.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string path(const std::string& name) const {
        return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
    }

  protected:
    // An endpoint set by one test must not remain for the next one.
    void TearDown() override { acquisition::ResetLines(); }
    QTemporaryDir dir_;
};

// One frame for each value. Format and bits are not checked, so unsupported pairs can be built as
// well.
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
    // Both float cases allow no error at all, because these values are exact in binary.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wav w = mono(c.format, c.bits, xs);
        w.extensible = c.extensible;
        w.rate = 11025;
        acquisition::WavSource source(write("take.wav", encode(w)));
        EXPECT_EQ(source.SampleRate(), 11025u);
        ASSERT_EQ(source.Samples().size(), xs.size());
        // Full scale is written as 32767, so at 16 bits -1.0 is stored as -32767. Against a scale
        // of 32768 that reads as about -0.99997, inside the tolerance of one step.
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
    // The result is a mean and not a sum: {1.0, 1.0} must give 1.0 and {0.0, -1.0} gives -0.5.
    // These values are exact in floats, so plain equality holds.
    EXPECT_EQ(source.Samples(), (std::vector<float>{0.125f, -0.125f, 1.0f, -0.5f}));
}

TEST_F(WavFiles, PlaysInALoopWithFullScaleOnZeroToFiveVolts) {
    // Steady levels pass the converter's input filter unchanged, however long
    // the recording has been looping.
    const struct {
        double x;
        long double volts;
    } levels[] = {{0.0, 2.5L}, {0.5, 3.75L}, {-0.5, 1.25L}, {1.0, 5.0L}, {-1.0, 0.0L}};
    // The mapping is 2.5 + 2.5 * x volts, so x = 0.5 gives 3.75 V.
    for (const auto& level : levels) {
        // 400 samples at 8000 Hz last 0.05 s. Among the times below, 0.05 is the first loop point,
        // 3600 comes after 72000 rounds, and 3600.0004 lies between two samples.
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
    // 100 Hz at 8000 Hz is 80 samples a cycle, so the recording holds 100 whole cycles and joins
    // its own start without a jump. A broken cycle would spoil the codes around the loop point.
    for (int i = 0; i < 8000; ++i)
        w.frames.push_back({0.8 * std::sin(2.0 * M_PI * 100.0 * i / 8000.0)});
    // The fixed clock stands in for real time, so sample k falls at exactly k / 2800 s and the
    // test does not depend on the machine's speed.
    auto converter = std::make_shared<acquisition::SimulatedConverter>(
        std::make_unique<acquisition::WavSource>(write("sine.wav", encode(w))),
        std::make_unique<testing_support::FixedIntervalClock>(1.0L / 2800.0L));
    acquisition::ResetLines();
    // The endpoint must be in place before OPENCOM names its port, and TXD(1) comes before the
    // first reading.
    acquisition::SetEndpoint(1, converter);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    PORTINC::TXD(1);
    // The recording ends at k = 2800, so the last 200 samples come from its second round.
    for (int k = 0; k < 3000; ++k) {
        const long double t = k / 2800.0L;
        // An amplitude of 0.8 of full scale becomes 0.8 * 2.5 = 2 V around 2.5 V.
        const int expected = acquisition::QuantiseVolts(
            2.5L + 2.0L * std::sin(2.0L * static_cast<long double>(M_PI) * 100.0L * t));
        ASSERT_NEAR(acquisition::ReadSample(-1), expected, 1) << "sample " << k;
    }
}

// ---- files it refuses -------------------------------------------------------

Bytes cut(Bytes b, std::size_t size) {
    // The bytes were passed by value, so the caller's good file stays whole for the next case.
    b.resize(size);
    return b;
}

TEST_F(WavFiles, AFileThatCannotBeUsedIsRefusedNamingTheFileAndTheReason) {
    const Bytes good = encode(mono(1, 16, {0.1, 0.2, 0.3, 0.4}));
    // Four 16-bit samples take the last 8 of 64 bytes, so header is 56. The data chunk's own tag
    // and length occupy bytes 48 to 55.
    const std::size_t header = good.size() - 8; // up to the data
    Wav adpcm = mono(1, 16, {0.1, 0.2});
    // Format and bits are set before encode() runs, so they go into the header and leave a block
    // size of 0.
    adpcm.format = 2;
    adpcm.bits = 4;
    Wav twelve = mono(1, 16, {0.1});
    twelve.bits = 12;
    Wav halfFloat = mono(3, 16, {0.1});
    Wav empty = mono(1, 16, {});
    Wav noChannels = mono(1, 16, {0.1});
    // The frame's sample is still written, so the file has data that zero channels cannot account
    // for.
    noChannels.channels = 0;
    Bytes noData = cut(good, header - 8); // stops right after the fmt chunk

    // make prepares the file, or deliberately leaves it out, under the given name; the loop below
    // then opens that path and looks for reason in the message.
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
             // 2147483632 bytes of 16-bit mono are 1073741816 samples, and at 8000 Hz that is
             // 134217 whole seconds, or 2236 min 57 s.
             const std::uint32_t length = 0x7FFFFFF0u;
             // Overwrites the data chunk's length, the last four bytes of the header, lowest byte
             // first.
             for (int i = 0; i < 4; ++i)
                 b[header - 4 + static_cast<std::size_t>(i)] =
                     static_cast<unsigned char>(length >> (8 * i));
             t.write(n, b);
             // Extends the file to the size its header declares. Without this it would be short of
             // its data, and the length limit would not be what is tested.
             ASSERT_EQ(::truncate(t.path(n).c_str(), static_cast<off_t>(header) + length), 0);
         },
         "je příliš dlouhý (vzorků 1073741816, 2236 min 57 s při 8000 Hz); přehraje se nejvýše "
         "33554432 vzorků"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(*this, c.name);
        const std::string file = path(c.name);
        // Reaching ADD_FAILURE means the constructor threw nothing. Another kind of exception is
        // not caught here and fails the test by itself.
        try {
            acquisition::WavSource source(file);
            ADD_FAILURE() << "accepted";
        } catch (const rt::Error& e) {
            const std::string message = e.what();
            // rfind with position 0 can match only at the start, so the message must begin with
            // the file's full path, before the reason.
            EXPECT_EQ(message.rfind("Soubor WAV „" + file + "“: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

// ---- the reader's limits ----------------------------------------------------

// A frame of `channels` values of `bits`-bit PCM, all at mid-level.
Wav wide(std::uint32_t channels, std::uint32_t bits, std::size_t frames) {
    // Suits both very wide and very long files: the frame count and the channel count are
    // independent, and each value is 0.25.
    Wav w;
    w.channels = channels;
    w.bits = bits;
    w.frames.assign(frames, std::vector<double>(channels, 0.25));
    return w;
}

TEST_F(WavFiles, RatesAndChannelsBeyondWhatRecordersUseAreRefused) {
    const struct {
        const char* name;
        Wav wav;
        std::uint32_t rate;
        const char* reason;
    } cases[] = {
        {"1hz.wav", mono(1, 16, {0.1, 0.2}), 1, "kmitočet 1 Hz je mimo rozsah 8000 až 384000 Hz"},
        {"8hz.wav", mono(1, 16, {0.1}), 8, "kmitočet 8 Hz je mimo rozsah"},
        {"100hz.wav", mono(1, 16, {0.1}), 100, "kmitočet 100 Hz je mimo rozsah"},
        {"7999hz.wav", mono(1, 16, {0.1}), 7999, "kmitočet 7999 Hz je mimo rozsah"},
        {"384001hz.wav", mono(1, 16, {0.1}), 384001, "kmitočet 384001 Hz je mimo rozsah"},
        {"4ghz.wav", mono(1, 16, {0.1}), 4294967295u, "kmitočet 4294967295 Hz je mimo rozsah"},
        {"65535ch.wav", wide(65535, 8, 1), 8000, "má 65535 kanálů; přehraje se nejvýše 64"},
        {"65ch.wav", wide(65, 16, 2), 8000, "má 65 kanálů; přehraje se nejvýše 64"},
    };
    // Taken by value, because the rate is put into the copy's header; mono() and wide() leave it
    // at 8000.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.wav.rate = c.rate;
        const std::string file = write(c.name, encode(c.wav));
        try {
            acquisition::WavSource source(file);
            ADD_FAILURE() << "accepted";
        } catch (const rt::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // The ends of the range, and the most channels, play.
    for (const std::uint32_t rate : {8000u, 384000u}) {
        // A tenth of a second at either rate, so 0.05 s falls in the middle of the recording. The
        // steady 0.5 must come out as 3.75 V.
        Wav w = mono(1, 16, std::vector<double>(rate / 10, 0.5));
        w.rate = rate;
        acquisition::WavSource source(write("edge.wav", encode(w)));
        EXPECT_EQ(source.SampleRate(), rate);
        EXPECT_NEAR(static_cast<double>(source.Volts(0.05L)), 3.75, 1e-3);
    }
    acquisition::WavSource many(write("64ch.wav", encode(wide(64, 16, 3))));
    // 0.25 is stored as 8191.75 rounded to 8192, which is exactly 0.25 of 32768. The mean of 64
    // equal channels leaves it unchanged.
    EXPECT_EQ(many.Samples(), std::vector<float>(3, static_cast<float>(8192.0 / 32768.0)));
}

// The reader holds one block of the file's bytes at most, and never more
// than the file's data: a frame of many wide channels costs its own size,
// not a block of frames of that size.
TEST_F(WavFiles, TheReadersBufferIsSizedByWhatTheFileHolds) {
    const struct {
        const char* what;
        Wav wav;
    } cases[] = {
        {"one frame of 64 channels of 32 bits", wide(64, 32, 1)},
        {"a few 64-channel 32-bit frames", wide(64, 32, 5)},
        {"many mono frames", mono(1, 16, std::vector<double>(100000, 0.1))},
        {"many 64-channel frames", wide(64, 8, 3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        acquisition::WavReader reader(write("buffer.wav", encode(c.wav)));
        const auto& f = reader.Format();
        // One float for each frame is enough, however many channels there are, since Read() mixes
        // them down.
        std::vector<float> out(static_cast<std::size_t>(f.frames));
        EXPECT_EQ(reader.Read(out.data(), out.size()), out.size());
        // One frame of 64 channels of 32 bits is 256 bytes, and 100000 mono 16-bit frames are
        // 200000. The smaller of this and the block size bounds the buffer.
        const std::size_t data = static_cast<std::size_t>(f.frames) * f.blockAlign;
        // The size is asked for after reading, when a buffer must have been in use; a value of 0
        // would make the upper bound meaningless.
        EXPECT_GT(reader.BufferBytes(), 0u);
        EXPECT_LE(reader.BufferBytes(), std::min(data, acquisition::WavReader::kBlockBytes));
    }
}

// The file of 65 579 bytes that declares 65 535 channels: refused, not read
// into a gigabyte, by a child whose address space is bounded.
TEST_F(WavFiles, AFileOfManyChannelsNeedsNoMoreMemoryThanItHolds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
#endif
#endif
    const Bytes bytes = encode(wide(65535, 8, 1));
    const std::string file = write("65535ch.wav", bytes);
    long pages = 0;
    {
        // The first number in statm is the process's total mapped size in pages. The limit set in
        // the child counts the same address space, so it has to start from this figure.
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        ASSERT_NE(statm, nullptr);
        ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
        std::fclose(statm);
    }
    const auto mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    // The limit applies to the child alone, so the test process keeps its memory and can report
    // the result.
    const pid_t child = ::fork();
    if (child == 0) {
        // What the process maps now, and 256 MB more: far less than a gigabyte.
        rlimit limit{mapped + (256u << 20), mapped + (256u << 20)};
        ::setrlimit(RLIMIT_AS, &limit);
        // Each outcome leaves through _exit, which runs no destructors or exit handlers. A child
        // that returned normally would go on as a second test run and delete the temporary
        // directory the parent still uses.
        try {
            acquisition::WavSource source(file);
            ::_exit(1);
        } catch (const rt::Error&) {
            ::_exit(0);
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: out of memory";
}

// Blocks of any size give the frames the whole read gives, bit for bit, in
// floats and in doubles, from any frame on.
TEST_F(WavFiles, TheReaderReadsTheFileInBlocksOfAnySize) {
    Wav w;
    w.channels = 3;
    w.bits = 24;
    // Three different channels of 3 bytes make frames of 9 bytes and 180000 bytes of data, so a
    // slip of one byte or one channel shows up as wrong values.
    for (int i = 0; i < 20000; ++i)
        w.frames.push_back({std::sin(i * 0.01), 0.5 * std::cos(i * 0.003), (i % 7) / 8.0});
    const std::string file = write("blocks.wav", encode(w));
    const acquisition::WavSource whole(file);
    // Blocks of 7 leave one last frame, blocks of 4096 leave 3616, and 65536 asks for more than
    // the file holds.
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
        SCOPED_TRACE(block);
        acquisition::WavReader reader(file);
        EXPECT_EQ(reader.Format().channels, 3u);
        EXPECT_EQ(reader.Format().frames, 20000u);
        std::vector<float> floats;
        std::vector<double> piece(block);
        std::vector<double> doubles;
        // Read() returns the number of frames delivered and 0 at the end. Just the first n values
        // are taken, because after a short read the rest of piece still holds the block before.
        for (std::size_t n; (n = reader.Read(piece.data(), block)) > 0;)
            doubles.insert(doubles.end(), piece.begin(), piece.begin() + static_cast<long>(n));
        EXPECT_EQ(reader.FramesLeft(), 0u);
        ASSERT_EQ(doubles.size(), whole.Samples().size());
        for (double d : doubles)
            floats.push_back(static_cast<float>(d));
        EXPECT_EQ(floats, whole.Samples());
        // Seek() takes a frame number from the start of the file and must work even after the end
        // was reached. Ten frames remain, so the blocks of 1, 7, 4096 and 65536 get 1, 7, 10 and
        // 10.
        reader.Seek(19990);
        std::vector<float> tail(block);
        EXPECT_EQ(reader.Read(tail.data(), block), std::min<std::size_t>(block, 10));
        EXPECT_EQ(tail[0], whole.Samples()[19990]);
    }
}

} // namespace
