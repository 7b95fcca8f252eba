// Helpers for bit-for-bit comparison of 80-bit extended values (the 6 padding
// bytes of a long double are ignored).
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "numerics/cplx.h"
#include "numerics/fourier.h"
#include "numerics/fourier_internal.h"

namespace numtest {

struct ExtBits {
    std::uint64_t significand;
    std::uint16_t signExp;
    bool operator==(const ExtBits&) const = default;
};

inline ExtBits Bits(long double v) {
    unsigned char raw[sizeof(long double)];
    std::memcpy(raw, &v, sizeof v);
    ExtBits b{};
    std::memcpy(&b.significand, raw, 8);
    std::memcpy(&b.signExp, raw + 8, 2);
    return b;
}

inline bool SameBits(long double a, long double b) {
    return Bits(a) == Bits(b);
}

inline bool SameBits(const cplx::TComplex& a, const cplx::TComplex& b) {
    return SameBits(a.re, b.re) && SameBits(a.im, b.im);
}

// Index of the first element whose bits differ, or -1.
inline int FirstDifference(const cplx::TComplex* a, const cplx::TComplex* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!SameBits(a[i], b[i])) return i;
    return -1;
}

// How Fft compares with the literal transform (FftReference) on copies of a
// frame of 2048 in the three directions: where the bits first differ (empty
// when every bit agrees), and whether every Fft call took the fast path.
struct ReferenceComparison {
    std::string difference;
    bool fastPath = true;
    bool operator==(const ReferenceComparison&) const = default;
};

inline void PrintTo(const ReferenceComparison& r, std::ostream* os) {
    *os << (r.difference.empty() ? "bit-identical" : "differs at " + r.difference)
        << (r.fastPath ? ", fast path" : ", literal loop");
}

inline ReferenceComparison CompareWithReference(const cplx::TComplex* x) {
    constexpr int n = 2048;
    static cplx::TComplex a[n], b[n];
    ReferenceComparison r;
    for (const std::uint8_t dir : {1, 0, 2}) {
        std::memcpy(a, x, sizeof a);
        std::memcpy(b, x, sizeof b);
        r.fastPath = r.fastPath && Fourier::FftTakesFastPath(a);
        Fourier::Fft(a, 2047, dir);
        Fourier::FftReference(b, 2047, dir);
        const int at = FirstDifference(a, b, n);
        if (at >= 0 && r.difference.empty())
            r.difference = "direction " + std::to_string(dir) + ", element " + std::to_string(at);
    }
    return r;
}

// A frame as the capture makes it: volts in [0, 5] in re, 0 in im.
inline void RandomVoltFrame(std::mt19937_64& rng, cplx::TComplex* out, int n) {
    std::uniform_int_distribution<int> sample(0, 255);
    for (int i = 0; i < n; ++i) {
        const long double s = sample(rng);
        out[i].re = ((5.0L * s) / 255.0L - 2.5L) * 1.0L + 2.5L;
        out[i].im = 0.0L;
    }
}

// Full-precision random complex values of mixed sign and magnitude, with the
// occasional signed zero.
inline void RandomComplexFrame(std::mt19937_64& rng, cplx::TComplex* out, int n) {
    std::uniform_real_distribution<long double> u(-1.0L, 1.0L);
    std::uniform_int_distribution<int> scale(-20, 20);
    std::uniform_int_distribution<int> special(0, 63);
    auto one = [&]() -> long double {
        const int sp = special(rng);
        if (sp == 0) return 0.0L;
        if (sp == 1) return -0.0L;
        long double v = u(rng) + u(rng) * 0x1p-40L + u(rng) * 0x1p-62L;
        return std::ldexp(v, scale(rng));
    };
    for (int i = 0; i < n; ++i) {
        out[i].re = one();
        out[i].im = one();
    }
}

} // namespace numtest
