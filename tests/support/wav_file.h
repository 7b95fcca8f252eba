// Mono PCM WAV files for tests and benchmarks, written byte by byte in the
// format's little-endian order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The 44-byte header of a mono PCM file whose samples take dataBytes.
inline void PutWavHeader(std::FILE* f, std::uint32_t rate, std::uint16_t bitsPerSample,
                         std::uint32_t dataBytes) {
    const auto u32 = [f](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
    };
    const auto u16 = [f](std::uint32_t v) {
        std::fputc(static_cast<int>(v & 0xFF), f);
        std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
    };
    const std::uint32_t blockAlign = bitsPerSample / 8u;
    std::fputs("RIFF", f);
    u32(36 + dataBytes);
    std::fputs("WAVEfmt ", f);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    std::fputs("data", f);
    u32(dataBytes);
}

// A 16-bit mono file of the samples at rate.
inline void WriteWav16(const std::string& path, std::uint32_t rate,
                       const std::vector<std::int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const auto n = static_cast<std::uint32_t>(samples.size());
    PutWavHeader(f, rate, 16, 2 * n);
    for (const std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        std::fputc(v & 0xFF, f);
        std::fputc(v >> 8, f);
    }
    std::fclose(f);
}

} // namespace testing_support
