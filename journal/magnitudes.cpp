/*
 * Packs doubles into a marker byte and a zstd frame of float bytes, and unpacks them again.
 * Encoding splits the values into planes and compresses these; decoding checks the marker and the
 * frame's claimed size before it decompresses and reassembles. Both directions share one scratch
 * buffer, so calls on the same codec must not overlap. Reading a stored entry adds a choice of
 * format by size and a check of the value count.
 */
#include "journal/magnitudes.h"

#include <zstd.h>

#include <bit>
#include <cstdint>
#include <new>

#include "journal/backend.h"

namespace journal::detail {

namespace {

constexpr unsigned char kFloat32Planes = 1; // the encoding's first byte
// zstd's level: a 2 KB entry takes tens of microseconds; higher levels gain
// about 1 % for many times the time.
constexpr int kLevel = 3;
// A frame that claims more than this is damaged (an entry holds 503 values).
constexpr std::size_t kMaxValues = 16384;

} // namespace

struct MagnitudeCodec::Contexts {
    ZSTD_CCtx* compress = nullptr;
    ZSTD_DCtx* decompress = nullptr;
    ~Contexts() {
        ZSTD_freeCCtx(compress);
        ZSTD_freeDCtx(decompress);
    }
};

// If either context cannot be created, the throw still destroys z_, already built by then, and its
// destructor frees the other one; zstd's free functions accept null.
MagnitudeCodec::MagnitudeCodec() : z_(std::make_unique<Contexts>()) {
    z_->compress = ZSTD_createCCtx();
    z_->decompress = ZSTD_createDCtx();
    if (!z_->compress || !z_->decompress) throw std::bad_alloc();
}

MagnitudeCodec::~MagnitudeCodec() = default;

std::string MagnitudeCodec::Encode(const std::vector<double>& values) {
    const std::size_t n = values.size();
    planes_.resize(n * 4);
    for (std::size_t k = 0; k < n; ++k) {
        const auto bits = std::bit_cast<std::uint32_t>(MagnitudeAsFloat(values[k]));
        // Byte b of value k goes to b * n + k: with n = 3, the float 1.0 (0x3F800000) at k = 1
        // puts 00, 00, 80, 3F at 1, 4, 7 and 10. Shifting keeps this order the same on any
        // machine.
        for (std::size_t b = 0; b < 4; ++b)
            planes_[b * n + k] = static_cast<char>(bits >> (8 * b));
    }
    std::string out(1 + ZSTD_compressBound(planes_.size()), '\0');
    out[0] = static_cast<char>(kFloat32Planes);
    const std::size_t size = ZSTD_compressCCtx(z_->compress, out.data() + 1, out.size() - 1,
                                               planes_.data(), planes_.size(), kLevel);
    // With room for the bound, only memory can fail it.
    if (ZSTD_isError(size)) throw std::bad_alloc();
    out.resize(1 + size);
    return out;
}

bool MagnitudeCodec::Decode(const void* data, std::size_t size, std::vector<double>& out) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size < 2 || bytes[0] != kFloat32Planes) return false;
    // The size comes from the frame's own header, so it is bounded to 65536 bytes before the
    // buffer grows to it.
    const unsigned long long content = ZSTD_getFrameContentSize(bytes + 1, size - 1);
    if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR ||
        content % 4 != 0 || content > kMaxValues * 4)
        return false;
    planes_.resize(static_cast<std::size_t>(content));
    const std::size_t got =
        ZSTD_decompressDCtx(z_->decompress, planes_.data(), planes_.size(), bytes + 1, size - 1);
    if (ZSTD_isError(got) || got != planes_.size()) return false;
    const std::size_t n = planes_.size() / 4;
    out.resize(n);
    const auto* p = reinterpret_cast<const unsigned char*>(planes_.data());
    for (std::size_t k = 0; k < n; ++k) {
        // Widened before shifting: an unsigned char would promote to int, and a high byte shifted
        // by 24 could reach its sign bit.
        const std::uint32_t bits = static_cast<std::uint32_t>(p[k]) |
                                   static_cast<std::uint32_t>(p[n + k]) << 8 |
                                   static_cast<std::uint32_t>(p[2 * n + k]) << 16 |
                                   static_cast<std::uint32_t>(p[3 * n + k]) << 24;
        out[k] = static_cast<double>(std::bit_cast<float>(bits));
    }
    return true;
}

// Version 2's encoding of an entry is never the size of version 1's.
static_assert(1 + ZSTD_COMPRESSBOUND(kBinCount * 4) < kBinCount * sizeof(double));

bool DecodeStoredMagnitudes(MagnitudeCodec& codec, const void* data, std::size_t size,
                            std::vector<double>& out) {
    constexpr auto kValues = static_cast<std::size_t>(kBinCount);
    const bool ok = size == kValues * sizeof(double) ? UnpackDoubles(data, size, out)
                                                     : codec.Decode(data, size, out);
    // A well-formed frame of, say, 10 values decodes but is refused here, so `out` may have been
    // overwritten even when the result is false.
    return ok && out.size() == kValues;
}

} // namespace journal::detail
