// How an entry's magnitudes are stored since schema version 2, in SQLite
// and PostgreSQL alike: one byte naming the encoding (1), then a zstd frame
// of the values rounded to IEEE binary32 (to nearest), their bytes in
// planes (every value's lowest byte first, then every second byte, ...), so
// the slowly changing sign and exponent bytes sit together and compress.
// The low bits of a double are noise below the converter's quantisation:
// binary32 keeps a relative error of at most 2^-24 (6e-8), and takes about
// half the room of the doubles once compressed.
//
// Schema version 1 kept them as little-endian binary64 (PackDoubles), and a
// journal of that version opened read-only is read as it is.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace journal::detail {

// Encodes and decodes magnitudes; keeps zstd's work areas between entries.
// One per journal object (one thread at a time, as the journal).
class MagnitudeCodec {
  public:
    MagnitudeCodec();
    ~MagnitudeCodec();
    MagnitudeCodec(const MagnitudeCodec&) = delete;
    MagnitudeCodec& operator=(const MagnitudeCodec&) = delete;

    // The stored bytes of `values` (each as StoredMagnitude rounds it).
    std::string Encode(const std::vector<double>& values);
    // False when the bytes are not an encoding this version reads, or damaged.
    bool Decode(const void* data, std::size_t size, std::vector<double>& out);

  private:
    struct Contexts;
    std::unique_ptr<Contexts> z_;
    std::string planes_; // the values' bytes in planes, reused
};

// An entry's magnitudes as either version stores them, told apart by their
// size: the 503 binary64 of version 1 (a journal opened read-only is read
// as it is, and one migrated by another program while this one reads it
// still reads), or an encoding of version 2, always shorter than those.
// False when they are neither, or not the 503 of an entry.
bool DecodeStoredMagnitudes(MagnitudeCodec& codec, const void* data, std::size_t size,
                            std::vector<double>& out);

} // namespace journal::detail
