// A WAV file read in blocks: its header first, then its frames a few at a
// time, every frame's channels mixed down to one value. What the `wav:`
// source plays, and what a long recording can be read through without ever
// holding more than one block of the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace acquisition {

// What the header says.
struct WavFormat {
    std::uint32_t encoding = 0;   // 1: PCM, 3: IEEE float (an extensible header's sub-format)
    std::uint32_t channels = 0;   // 1 .. WavReader::kMaxChannels
    std::uint32_t rate = 0;       // frames per second, WavReader::kMinRate .. kMaxRate
    std::uint32_t bits = 0;       // per channel value: 8, 16, 24, 32 (PCM), 32, 64 (float)
    std::uint32_t blockAlign = 0; // bytes per frame
    std::uint64_t frames = 0;     // frames in the data chunk, at least one
};

class WavReader {
  public:
    // Channels a file may have: more than any recorder of a hive uses, few
    // enough that a frame stays small.
    static constexpr std::uint32_t kMaxChannels = 64;
    // The rates real recorders use; slower ones would take longer to band-limit
    // than they play, faster ones are no recording of sound.
    static constexpr std::uint32_t kMinRate = 8000;
    static constexpr std::uint32_t kMaxRate = 384000;
    // The file's bytes read at once (at least one frame).
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // Opens the file (only a regular file: a device or a pipe could hang the
    // start or fill the memory) and reads its header. Throws rt::Error
    // naming the file and why it cannot be used.
    explicit WavReader(const std::string& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    const WavFormat& Format() const { return format_; }
    // Frames not read yet.
    std::uint64_t FramesLeft() const { return format_.frames - next_; }

    // The next frames, at most `n`, each the mean of its channels with full
    // scale at -1..1 (float data may exceed it); how many were read, 0 at the
    // end. Throws rt::Error when the file ends before its data chunk does.
    std::size_t Read(float* out, std::size_t n);
    std::size_t Read(double* out, std::size_t n);
    // Reads from frame `frame` on next (0: from the start again).
    void Seek(std::uint64_t frame);

    // The bytes held for reading the samples: one block at most, never more
    // than the file's data.
    std::size_t BufferBytes() const { return block_.capacity(); }

  private:
    template <class T> std::size_t read(T* out, std::size_t n);
    [[noreturn]] void fail(const std::string& reasonUtf8) const;
    bool readAt(std::uint64_t offset, unsigned char* into, std::size_t n);
    [[noreturn]] void readFailed(int err) const;
    [[noreturn]] void truncated() const;
    // The header, step by step: each throws rt::Error when the file cannot be used.
    void open();
    void checkRegularFile(); // sets size_
    void checkRiffHeader();
    // Walks the chunks to the format and the data, skipping any other; sets
    // format_ (but its frames) and dataAt_, returns the data's bytes.
    std::uint64_t readChunks();
    void readFormatChunk(std::uint64_t body, std::uint64_t length);
    void checkFormat() const; // an encoding, a layout and a rate it plays
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    WavFormat format_;
    std::uint64_t dataAt_ = 0; // where the first frame starts
    std::uint64_t next_ = 0;   // the next frame to read
    std::vector<unsigned char> block_;
};

} // namespace acquisition
