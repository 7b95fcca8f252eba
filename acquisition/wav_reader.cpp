/*
 * Opens a WAV file, checks it and hands out its frames mixed down to one channel. The constructor
 * does all the checking in a fixed order: regular file, RIFF header, chunks, format, frame count.
 * Read relies on those results: it turns the frame position into a file offset, fetches blocks of
 * whole frames with readAt and averages the decoded channels. Problems end in fail, which throws
 * rt::Error with the path and the reason.
 */
#include "acquisition/wav_reader.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/runtime.h"

namespace acquisition {

namespace {

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment.
std::uint32_t le16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

constexpr std::uint32_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// One channel value of one frame, scaled so that full scale is -1..1.
double decode(const unsigned char* p, std::uint32_t format, std::uint32_t bits) {
    if (format == kFloat) {
        if (bits == 32) {
            // The bits are assembled as an integer and copied with memcpy, as a pointer cast would
            // break the aliasing rules.
            const std::uint32_t u = le32(p);
            float f;
            std::memcpy(&f, &u, sizeof f);
            return f;
        }
        const std::uint64_t u = le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    }
    switch (bits) {
    case 8:
        return (static_cast<int>(p[0]) - 128) / 128.0; // 8-bit WAV data is unsigned
    case 16:
        // The signed cast brings back negative values: 0x8000 becomes -32768 and so -1.0, while
        // the largest sample, 32767, stays just below 1.
        return static_cast<std::int16_t>(le16(p)) / 32768.0;
    case 24: {
        std::int32_t s =
            static_cast<std::int32_t>(le16(p) | static_cast<std::uint32_t>(p[2]) << 16);
        // Bit 23 is the sign. Bytes FF FF FF give 0xFFFFFF, and taking off 0x1000000 leaves -1.
        if (s & 0x800000) s -= 0x1000000;
        return s / 8388608.0;
    }
    // Just 32-bit PCM gets here, since checkFormat has refused the other widths.
    default:
        return static_cast<std::int32_t>(le32(p)) / 2147483648.0;
    }
}

} // namespace

void WavReader::fail(const std::string& reasonUtf8) const {
    throw rt::Error(QCoreApplication::translate("acquisition", "Soubor WAV „%1“: %2.")
                        .arg(QString::fromStdString(path_), QString::fromStdString(reasonUtf8))
                        .toStdString());
}

void WavReader::readFailed(int err) const {
    fail(QCoreApplication::translate("acquisition", "soubor nelze přečíst (%1)")
             .arg(QString::fromStdString(rt::IoErrorMessage(err)))
             .toStdString());
}

// Fills the whole buffer or returns false when the file ends first; a real read error throws.
// pread may deliver less than asked, so the loop goes on from what has arrived, and a call
// interrupted by a signal is repeated.
bool WavReader::readAt(std::uint64_t offset, unsigned char* into, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, into + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            readFailed(errno);
        }
        if (got == 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

WavReader::WavReader(const std::string& path) : path_(path) {
    // Outside the try block because open throws only when there is no descriptor to close.
    open();
    try {
        checkRegularFile();
        // Only the chunk headers and the format are read here.
        checkRiffHeader();
        const std::uint64_t dataSize = readChunks();
        // Must come before the division below: it refuses a blockAlign of zero.
        checkFormat();
        // Whole division drops an incomplete last frame: 1001 bytes at 4 per frame give 250
        // frames.
        format_.frames = dataSize / format_.blockAlign;
        if (format_.frames == 0)
            fail(QCoreApplication::translate("acquisition", "neobsahuje žádné vzorky")
                     .toStdString());
    } catch (...) {
        ::close(fd_);
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here before the error goes on.
        fd_ = -1;
        throw;
    }
}

void WavReader::truncated() const {
    fail(QCoreApplication::translate("acquisition", "soubor je zkrácený").toStdString());
}

void WavReader::open() {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before
    // checkRegularFile could refuse it. O_NOCTTY keeps a terminal device from becoming the
    // controlling terminal.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        if (errno == ENOENT)
            fail(QCoreApplication::translate("acquisition", "soubor neexistuje").toStdString());
        fail(QCoreApplication::translate("acquisition", "soubor nelze otevřít (%1)")
                 .arg(QString::fromStdString(rt::IoErrorMessage(errno)))
                 .toStdString());
    }
}

void WavReader::checkRegularFile() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) readFailed(errno);
    // A directory can be opened for reading, so it is caught here and reported with the error that
    // reading it would give.
    if (S_ISDIR(st.st_mode)) readFailed(EISDIR);
    if (!S_ISREG(st.st_mode))
        fail(QCoreApplication::translate(
                 "acquisition", "není to obyčejný soubor (zařízení ani rouru nelze přehrát)")
                 .toStdString());
    size_ = static_cast<std::uint64_t>(st.st_size);
}

void WavReader::checkRiffHeader() {
    unsigned char head[12] = {};
    // A short file leaves the rest of head zero, so the comparisons below stay well defined. A
    // file that starts with RIFF but has fewer than 12 bytes counts as truncated, other content as
    // not a WAV file.
    const bool whole = readAt(0, head, sizeof head);
    const bool riff = size_ >= 4 && std::memcmp(head, "RIFF", 4) == 0;
    if (riff && !whole) truncated();
    if (!riff || std::memcmp(head + 8, "WAVE", 4) != 0)
        fail(QCoreApplication::translate("acquisition", "není to soubor WAV").toStdString());
}

// Walks the chunks from just after the 12-byte header until both the format and the data are
// found, in either order; chunks of other kinds are skipped. Returns the data length in bytes and
// leaves the data's offset in dataAt_.
std::uint64_t WavReader::readChunks() {
    bool haveFormat = false, haveData = false;
    std::uint64_t dataSize = 0;
    std::uint64_t pos = 12;
    while (pos + 8 <= size_ && !(haveFormat && haveData)) {
        unsigned char chunk[8];
        if (!readAt(pos, chunk, sizeof chunk)) truncated();
        const std::uint64_t length = le32(chunk + 4);
        const std::uint64_t body = pos + 8;
        // The loop condition guarantees body <= size_, so this subtraction cannot wrap below zero.
        if (length > size_ - body) truncated();
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            readFormatChunk(body, length);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataAt_ = body;
            dataSize = length;
            haveData = true;
        }
        // Chunks start at even offsets: one of 5 bytes is followed by a pad byte, so the next
        // begins 6 bytes after body.
        pos = body + length + (length & 1);
    }
    if (!haveFormat)
        fail(QCoreApplication::translate("acquisition",
                                         "soubor je zkrácený: chybí v něm blok formátu")
                 .toStdString());
    if (!haveData)
        fail(QCoreApplication::translate("acquisition", "soubor je zkrácený: chybí v něm blok dat")
                 .toStdString());
    return dataSize;
}

void WavReader::readFormatChunk(std::uint64_t body, std::uint64_t length) {
    // The fields read below take up 16 bytes; the sub-format code sits at bytes 24 and 25, hence
    // the 26-byte buffer. An extensible header too short to hold it keeps its encoding, which
    // checkFormat then refuses.
    if (length < 16) truncated();
    unsigned char b[26] = {};
    if (!readAt(body, b, static_cast<std::size_t>(std::min<std::uint64_t>(length, 26))))
        truncated();
    WavFormat& f = format_;
    f.encoding = le16(b);
    f.channels = le16(b + 2);
    f.rate = le32(b + 4);
    f.blockAlign = le16(b + 12);
    f.bits = le16(b + 14);
    // The extensible header names the real encoding in its sub-format.
    if (f.encoding == kExtensible && length >= 26) f.encoding = le16(b + 24);
}

void WavReader::checkFormat() const {
    const WavFormat& f = format_;
    // The encoding and width are settled first, so that bits / 8 below is a whole, nonzero number
    // of bytes.
    const bool pcm =
        f.encoding == kPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool flt = f.encoding == kFloat && (f.bits == 32 || f.bits == 64);
    if (!pcm && !flt)
        fail(QCoreApplication::translate(
                 "acquisition",
                 "jeho kódování není podporováno (formát %1, %2 bitů); použijte PCM s 8, 16, "
                 "24 nebo 32 bity nebo 32bitová čísla s plovoucí čárkou")
                 .arg(f.encoding)
                 .arg(f.bits)
                 .toStdString());
    // Samples must be packed without padding: two channels of 16 bits need a blockAlign of 4. Read
    // steps through frames and channels on this basis.
    if (f.channels == 0 || f.rate == 0 || f.blockAlign != f.channels * (f.bits / 8))
        fail(QCoreApplication::translate(
                 "acquisition",
                 "jeho blok formátu si odporuje (kanálů %1, %2 Hz, bajtů na snímek %3)")
                 .arg(f.channels)
                 .arg(f.rate)
                 .arg(f.blockAlign)
                 .toStdString());
    if (f.channels > kMaxChannels)
        fail(QCoreApplication::translate("acquisition", "má %1 kanálů; přehraje se nejvýše %2")
                 .arg(f.channels)
                 .arg(kMaxChannels)
                 .toStdString());
    if (f.rate < kMinRate || f.rate > kMaxRate)
        fail(QCoreApplication::translate("acquisition",
                                         "jeho vzorkovací kmitočet %1 Hz je mimo rozsah %2 až "
                                         "%3 Hz, který zaznamenávají "
                                         "skutečné přístroje")
                 .arg(f.rate)
                 .arg(kMinRate)
                 .arg(kMaxRate)
                 .toStdString());
}

WavReader::~WavReader() {
    if (fd_ >= 0) ::close(fd_);
}

void WavReader::Seek(std::uint64_t frame) {
    // A position past the end becomes the end.
    next_ = std::min(frame, format_.frames);
}

template <class T> std::size_t WavReader::read(T* out, std::size_t n) {
    const WavFormat& f = format_;
    // Near the end fewer frames than asked are delivered; the return value tells how many.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, FramesLeft()));
    // A block of whole frames, never larger than what the file holds.
    const std::size_t blockFrames = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::size_t>(1, kBlockBytes / f.blockAlign), f.frames));
    // Allocated at the first read and reused, since the block size depends on values fixed after
    // construction. A block holds at least one frame, even if that frame is larger than
    // kBlockBytes.
    if (count > 0 && block_.empty()) block_.resize(blockFrames * f.blockAlign);
    const std::size_t width = f.bits / 8;
    for (std::size_t done = 0; done < count;) {
        const std::size_t m = std::min(blockFrames, count - done);
        // With data at byte 44 and 4-byte frames, frame 10 is read from byte 84. The length was
        // checked at opening, so a false here means the file has shrunk since.
        if (!readAt(dataAt_ + next_ * f.blockAlign, block_.data(), m * f.blockAlign))
            fail(QCoreApplication::translate("acquisition", "soubor je zkrácený").toStdString());
        for (std::size_t i = 0; i < m; ++i) {
            const unsigned char* frame = block_.data() + i * f.blockAlign;
            double sum = 0.0;
            for (std::uint32_t c = 0; c < f.channels; ++c)
                sum += decode(frame + c * width, f.encoding, f.bits);
            // The mean, not the sum, keeps full-scale channels within -1..1: 0.5 and -0.1 give
            // 0.2.
            out[done + i] = static_cast<T>(sum / f.channels);
        }
        done += m;
        // Moves on after the block is decoded, so a read that throws leaves next_ at the start of
        // the failed block.
        next_ += m;
    }
    return count;
}

std::size_t WavReader::Read(float* out, std::size_t n) {
    return read(out, n);
}

std::size_t WavReader::Read(double* out, std::size_t n) {
    return read(out, n);
}

} // namespace acquisition
