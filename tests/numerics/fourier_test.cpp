/*
 * Checks a 2048-point Fourier transform in extended precision against known spectra, against a
 * direct summation and, bit for bit, against a plain reference loop. The suite setup fills the
 * global twiddle and bit-reversal tables, so it has to run before any transform. Direction 1 uses
 * the negative exponent, 0 the positive one with a division by 2048, and the other values tried
 * the positive one undivided. The last tests place frames on both sides of the fast path's limits
 * and check which path ran as well as the result.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bits.h"
#include "numerics/fourier.h"
#include "numerics/fourier_internal.h"

using cplx::TComplex;
using namespace Fourier;
using numtest::CompareWithReference;
using numtest::FirstDifference;
using numtest::SameBits;

namespace {

constexpr int N = 2048;

class FourierTest : public ::testing::Test {
  protected:
    // Runs once for the suite and not per test; the tests depend on the transform leaving the
    // tables alone, which one of them checks.
    static void SetUpTestSuite() { FftSetup(2048); }
};

// Direct DFT in extended precision: data[k] = sum x[n] e^(sign 2 pi i k n / N),
// with the angle reduced modulo N so every kernel value is a table-quality
// cosine and sine.
std::vector<TComplex> DirectDft(const TComplex* x, int sign) {
    // The hexadecimal constant is pi to 64 bits, so delta is 2 pi / 2048. Dividing by a power of
    // two adds no rounding error.
    const long double delta = 0xC.90FDAA22168C235p-2L / 1024.0L;
    std::vector<long double> c(N), s(N);
    for (int m = 0; m < N; ++m) {
        c[m] = cosl(m * delta);
        s[m] = sinl(m * delta);
    }
    std::vector<TComplex> out(N);
    for (int k = 0; k < N; ++k) {
        long double re = 0, im = 0;
        for (int n = 0; n < N; ++n) {
            // The product is at most 2047 * 2047 = 4190209, well inside an int. Reducing it gives
            // an index into the two tables and keeps the angle below one turn.
            const int m = (k * n) % N;
            // Only the sine changes sign between the two directions: -1 matches direction 1 of the
            // transform and +1 matches direction 2.
            const long double wr = c[m], wi = sign * s[m];
            re += x[n].re * wr - x[n].im * wi;
            im += x[n].re * wi + x[n].im * wr;
        }
        out[k] = {re, im};
    }
    return out;
}

// No output bin can exceed this sum in magnitude, so it serves as the scale for the error bounds.
long double L1Norm(const TComplex* x) {
    long double s = 0;
    for (int i = 0; i < N; ++i)
        s += std::fabs(x[i].re) + std::fabs(x[i].im);
    return s;
}

// Looks at real and imaginary parts separately, so the result is the worst single component and
// not a complex distance.
long double MaxAbsDiff(const TComplex* a, const TComplex* b) {
    long double m = 0;
    for (int i = 0; i < N; ++i) {
        m = std::max(m, std::fabs(a[i].re - b[i].re));
        m = std::max(m, std::fabs(a[i].im - b[i].im));
    }
    return m;
}

} // namespace

TEST_F(FourierTest, SetupState) {
    EXPECT_EQ(FftN, 2048);
    EXPECT_EQ(FftLog2N, 11);
    EXPECT_EQ(kFrameLength, 2048);
}

TEST_F(FourierTest, ILog2) {
    // The logarithm is rounded down, so 3 gives 1. The last case has only the top bit of 32 set
    // and would be negative as a signed number.
    EXPECT_EQ(ILog2(1), 0);
    EXPECT_EQ(ILog2(2), 1);
    EXPECT_EQ(ILog2(3), 1);
    EXPECT_EQ(ILog2(1024), 10);
    EXPECT_EQ(ILog2(2048), 11);
    EXPECT_EQ(ILog2(0x80000000u), 31);
}

TEST_F(FourierTest, Twiddles) {
    EXPECT_TRUE(SameBits(Twiddles[0].re, 1.0L));
    EXPECT_TRUE(SameBits(Twiddles[0].im, 0.0L));
    // Entry 512 is a quarter turn. Its sine rounds to exactly 1, but its cosine is only close to
    // zero because the stored pi is itself rounded.
    EXPECT_TRUE(SameBits(Twiddles[512].im, 1.0L));
    EXPECT_LT(std::fabs(Twiddles[512].re), 1e-18L);
    const long double delta = 0xC.90FDAA22168C235p-2L / 1024.0L;
    EXPECT_TRUE(SameBits(delta * 1024.0L, 3.14159265358979323846264338327950288L));
    for (int m = 0; m < 1024; ++m) {
        // The angle is a single product m * delta. Adding delta step by step would gather rounding
        // errors and miss the table's bits.
        const long double theta = static_cast<long double>(m) * delta;
        EXPECT_TRUE(SameBits(Twiddles[m].re, cosl(theta))) << m;
        EXPECT_TRUE(SameBits(Twiddles[m].im, sinl(theta))) << m;
        // |w| = 1 to the last bits.
        EXPECT_LT(
            std::fabs(Twiddles[m].re * Twiddles[m].re + Twiddles[m].im * Twiddles[m].im - 1.0L),
            1e-18L);
    }
    // Symmetry of the quarter waves, up to the rounding of the angle.
    for (int m = 0; m <= 512; ++m) {
        // A quarter turn is 512 steps, so the cosine at m equals the sine at 512 - m.
        EXPECT_LT(std::fabs(Twiddles[m].re - Twiddles[512 - m].im), 1e-18L) << m;
    }
}

TEST_F(FourierTest, BitRevValues) {
    // Eleven bits are reversed: 3 has bits 0 and 1 set, which move to 10 and 9, giving 1024 + 512
    // = 1536. 1025 has bits 0 and 10, which trade places, so it maps to itself.
    EXPECT_EQ(BitRev[1], 1024);
    EXPECT_EQ(BitRev[1024], 1);
    EXPECT_EQ(BitRev[2], 512);
    EXPECT_EQ(BitRev[512], 2);
    EXPECT_EQ(BitRev[3], 1536);
    EXPECT_EQ(BitRev[1536], 3);
    EXPECT_EQ(BitRev[0], 0);
    EXPECT_EQ(BitRev[1025], 1025);
    EXPECT_EQ(BitRev[2047], 2047);
    for (int m = 0; m < N; ++m) {
        int r = 0;
        for (int b = 0; b < 11; ++b)
            if (m & (1 << b)) r |= 1 << (10 - b);
        EXPECT_EQ(BitRev[m], r) << m;
        // Reversal is its own inverse, so the reordering can be done by swapping pairs.
        EXPECT_EQ(BitRev[BitRev[m]], m);
    }
}

TEST_F(FourierTest, BitRevReorderOfIndices) {
    static TComplex data[N];
    for (int m = 0; m < N; ++m)
        data[m] = {static_cast<long double>(m), -static_cast<long double>(m)};
    // Each element holds m and -m, so an exchange that moved only one of the two components would
    // show.
    BitRevReorder(data, 2047);
    for (int k = 0; k < N; ++k) {
        EXPECT_EQ(data[k].re, BitRev[k]) << k;
        EXPECT_EQ(data[k].im, -BitRev[k]) << k;
    }
    // A second reordering restores the original order. The last index is given as 0 this time, and
    // it must make no difference.
    BitRevReorder(data, 0);
    for (int k = 0; k < N; ++k)
        EXPECT_EQ(data[k].re, k) << k;
}

TEST_F(FourierTest, ButterflyIsCMulThenSumAndDifference) {
    TComplex d[4] = {{1, 2}, {7, 7}, {3, 4}, {9, 9}};
    // With b = (9.5, -4), d[0] becomes (1 + 9.5, 2 - 4) and d[2] becomes (1 - 9.5, 2 + 4).
    // Elements 1 and 3 are outside the pair and must stay as they are.
    Butterfly(d, 3, 0, 2, {0.5L, -2.0L});
    // b = (3,4)(0.5,-2) = (1.5 + 8, -6 + 2) = (9.5, -4)
    EXPECT_TRUE(SameBits(d[0], TComplex{10.5L, -2.0L}));
    EXPECT_TRUE(SameBits(d[2], TComplex{-8.5L, 6.0L}));
    EXPECT_TRUE(SameBits(d[1], TComplex{7, 7}));
    EXPECT_TRUE(SameBits(d[3], TComplex{9, 9}));
}

TEST_F(FourierTest, ZerosStayZeros) {
    for (std::uint8_t dir : {0, 1, 2}) {
        static TComplex data[N];
        for (auto& z : data)
            z = {0.0L, 0.0L};
        Fft(data, 2047, dir);
        for (int k = 0; k < N; ++k) {
            // Compared with == and not by bits, so a zero of either sign passes.
            EXPECT_EQ(data[k].re, 0.0L);
            EXPECT_EQ(data[k].im, 0.0L);
        }
    }
}

TEST_F(FourierTest, ImpulseAtZeroIsOneEverywhere) {
    for (auto& z : FrameBuf)
        z = {0.0L, 0.0L};
    // With a single 1 at index 0 the kernel factor is 1 in every bin, so each real part must be
    // exactly 1. The imaginary parts may be zeros of either sign.
    FrameBuf[0].re = 1.0L;
    Fft(FrameBuf, 2047, 1);
    for (int k = 0; k < N; ++k) {
        EXPECT_TRUE(SameBits(FrameBuf[k].re, 1.0L)) << k;
        EXPECT_EQ(FrameBuf[k].im, 0.0L) << k;
    }
}

TEST_F(FourierTest, ImpulseAtOneIsTheKernel) {
    static TComplex data[N];
    for (auto& z : data)
        z = {0.0L, 0.0L};
    data[1].re = 1.0L;
    Fft(data, 2047, 1);
    const long double delta = 0xC.90FDAA22168C235p-2L / 1024.0L;
    for (int k = 0; k < N; ++k) {
        // Bin k is e^(-2 pi i k / 2048), which is cos - i sin. The imaginary part is therefore
        // added to the sine, and not subtracted, to reach zero.
        EXPECT_LT(std::fabs(data[k].re - cosl(k * delta)), 1e-18L) << k;
        EXPECT_LT(std::fabs(data[k].im + sinl(k * delta)), 1e-18L) << k;
    }
}

TEST_F(FourierTest, ConstantFrameIsExact) {
    for (long double c : {1.0L, 2.5L, 0.1L, -3.7L, 4.98039215686274509803L}) {
        static TComplex data[N];
        for (auto& z : data)
            z = {c, 0.0L};
        Fft(data, 2047, 1);
        // Bin 0 comes from eleven doublings of c, which are exact in binary even for 0.1. The
        // other bins are differences of equal values and so exactly zero.
        EXPECT_TRUE(SameBits(data[0].re, 2048.0L * c));
        EXPECT_EQ(data[0].im, 0.0L);
        for (int k = 1; k < N; ++k) {
            EXPECT_EQ(data[k].re, 0.0L) << k;
            EXPECT_EQ(data[k].im, 0.0L) << k;
        }
    }
}

TEST_F(FourierTest, CosineGivesTwoPeaks) {
    const long double delta = 0xC.90FDAA22168C235p-2L / 1024.0L;
    for (int m : {1, 10, 37, 512, 1000, 1023}) {
        static TComplex data[N];
        for (int n = 0; n < N; ++n)
            data[n] = {cosl(((m * n) % N) * delta), 0.0L};
        Fft(data, 2047, 1);
        for (int k = 0; k < N; ++k) {
            // A unit cosine is half of two opposite exponentials, so bins m and 2048 - m each hold
            // 2048 / 2 = 1024. The list leaves out 0 and 1024, where the two peaks would fall on
            // one bin.
            const double expected = (k == m || k == N - m) ? 1024.0 : 0.0;
            EXPECT_NEAR(static_cast<double>(data[k].re), expected, 1e-14) << m << " " << k;
            EXPECT_NEAR(static_cast<double>(data[k].im), 0.0, 1e-14) << m << " " << k;
        }
    }
}

TEST_F(FourierTest, ForwardMatchesDirectDft) {
    std::mt19937_64 rng(11);
    static TComplex x[N], data[N];
    for (int trial = 0; trial < 3; ++trial) {
        if (trial < 2)
            numtest::RandomVoltFrame(rng, x, N);
        else
            numtest::RandomComplexFrame(rng, x, N);
        // The transform works in place, so the input is kept in x for the direct sum and for the
        // error scale.
        std::memcpy(data, x, sizeof data);
        Fft(data, 2047, 1);
        const std::vector<TComplex> ref = DirectDft(x, -1);
        // Every bin within 2^-56 of the sum of the magnitudes (a double-precision
        // transform would be off by about 2^-52 of it).
        EXPECT_LT(MaxAbsDiff(data, ref.data()), 0x1p-56L * L1Norm(x)) << trial;
    }
}

TEST_F(FourierTest, TableKernelMatchesDirectDft) {
    std::mt19937_64 rng(12);
    static TComplex x[N], data[N];
    numtest::RandomVoltFrame(rng, x, N);
    std::memcpy(data, x, sizeof data);
    Fft(data, 2047, 2);
    const std::vector<TComplex> ref = DirectDft(x, +1);
    EXPECT_LT(MaxAbsDiff(data, ref.data()), 0x1p-56L * L1Norm(x));
}

TEST_F(FourierTest, ForwardThenInverseRestoresTheFrame) {
    std::mt19937_64 rng(13);
    static TComplex x[N], data[N];
    numtest::RandomVoltFrame(rng, x, N);
    std::memcpy(data, x, sizeof data);
    Fft(data, 2047, 1);
    Fft(data, 2047, 0);
    // The bound is absolute and relies on the moderate size of the values in a volt frame.
    EXPECT_LT(MaxAbsDiff(data, x), 1e-17L);
}

TEST_F(FourierTest, InverseIsTableKernelDividedBy2048) {
    std::mt19937_64 rng(14);
    static TComplex a[N], b[N];
    numtest::RandomComplexFrame(rng, a, N);
    std::memcpy(b, a, sizeof b);
    Fft(a, 2047, 0);
    Fft(b, 2047, 2);
    for (int k = 0; k < N; ++k) {
        // Dividing by 2048 only lowers the exponent, so direction 0 must match direction 2 to the
        // last bit after scaling.
        EXPECT_TRUE(SameBits(a[k].re, b[k].re / 2048.0L)) << k;
        EXPECT_TRUE(SameBits(a[k].im, b[k].im / 2048.0L)) << k;
    }
}

TEST_F(FourierTest, OtherDirectionsAreTheTableKernel) {
    std::mt19937_64 rng(15);
    static TComplex a[N], b[N];
    numtest::RandomComplexFrame(rng, a, N);
    std::memcpy(b, a, sizeof b);
    Fft(a, 2047, 2);
    // 255 is the largest direction a std::uint8_t can hold and must behave like 2.
    Fft(b, 2047, 255);
    EXPECT_EQ(FirstDifference(a, b, N), -1);
}

TEST_F(FourierTest, Direction2OfForwardIs2048TimesInput) {
    std::mt19937_64 rng(16);
    static TComplex x[N], data[N];
    numtest::RandomVoltFrame(rng, x, N);
    std::memcpy(data, x, sizeof data);
    Fft(data, 2047, 1);
    Fft(data, 2047, 2);
    for (int n = 0; n < N; ++n) {
        // Neither direction divides here, so the frame comes back multiplied by 2048. The
        // tolerance is larger than in the round trip above because the values are larger.
        EXPECT_NEAR(static_cast<double>(data[n].re), static_cast<double>(2048.0L * x[n].re), 1e-12)
            << n;
        EXPECT_NEAR(static_cast<double>(data[n].im), 0.0, 1e-12) << n;
    }
}

TEST_F(FourierTest, LastIndexHasNoEffect) {
    std::mt19937_64 rng(17);
    static TComplex a[N], b[N];
    numtest::RandomComplexFrame(rng, a, N);
    std::memcpy(b, a, sizeof b);
    Fft(a, 2047, 1);
    // The same frame with the last index given as 0 and not 2047 must agree in every bit.
    Fft(b, 0, 1);
    EXPECT_EQ(FirstDifference(a, b, N), -1);
}

TEST_F(FourierTest, TablesUnchangedByTransform) {
    static TComplex tw[1024];
    static std::int32_t br[N];
    std::memcpy(tw, Twiddles, sizeof tw);
    std::memcpy(br, BitRev, sizeof br);
    std::mt19937_64 rng(18);
    numtest::RandomVoltFrame(rng, FrameBuf, N);
    // The three directions run one after another on the same buffer. The values do not matter
    // here, only that the tables keep their contents.
    for (std::uint8_t dir : {0, 1, 2})
        Fft(FrameBuf, 2047, dir);
    EXPECT_EQ(FirstDifference(tw, Twiddles, 1024), -1);
    EXPECT_EQ(std::memcmp(br, BitRev, sizeof br), 0);
    EXPECT_EQ(FftN, 2048);
    EXPECT_EQ(FftLog2N, 11);
}

// The optimised Fft against the literal loop, bit for bit.
TEST_F(FourierTest, FftIsBitIdenticalToReference) {
    std::mt19937_64 rng(19);
    static TComplex x[N];
    for (int trial = 0; trial < 40; ++trial) {
        if (trial % 2 == 0)
            numtest::RandomVoltFrame(rng, x, N);
        else
            numtest::RandomComplexFrame(rng, x, N);
        // Stops at the first frame that differs, and the trial number with the fixed seed is
        // enough to find it again.
        ASSERT_EQ(CompareWithReference(x).difference, "") << "trial " << trial;
    }
}

TEST_F(FourierTest, FftIsBitIdenticalToReferenceOnSpecialFrames) {
    static TComplex x[N], b[N];
    // Captures x by reference, so each call compares whatever frame the loop before it has just
    // filled in.
    auto check = [&](const char* what) {
        EXPECT_EQ(CompareWithReference(x).difference, "") << what;
    };
    for (auto& z : x)
        z = {-0.0L, -0.0L};
    check("negative zeros");
    // -0 + -0 stays -0, but -0 + 0 is +0, so a reordered or skipped addition can change a sign.
    // The periods 3 and 5 do not divide 2048, which mixes the signs among the paired elements.
    for (int n = 0; n < N; ++n)
        x[n] = {n % 3 == 0 ? -0.0L : 0.0L, n % 5 == 0 ? -0.0L : 0.0L};
    check("mixed zeros");
    for (int n = 0; n < N; ++n)
        x[n] = {static_cast<long double>(n), -0.0L};
    check("ramp");
    for (int n = 0; n < N; ++n)
        x[n] = {n == 7 ? 1.0L : -0.0L, n == 100 ? -1.0L : 0.0L};
    check("impulses on signed zeros");
    // The exponents are far beyond the range of double. Even 2048 values of 2^16000 add up to
    // 2^16011 at most, below the extended limit, so nothing overflows.
    for (int n = 0; n < N; ++n)
        x[n] = {0x1p-16000L * (n % 7), 0x1p+16000L * ((n % 3) - 1)};
    check("extreme exponents");
    // The transform through FrameBuf, as the program calls it.
    std::mt19937_64 rng(20);
    numtest::RandomVoltFrame(rng, FrameBuf, N);
    // The copy has to be made before the transform overwrites FrameBuf.
    std::memcpy(b, FrameBuf, sizeof b);
    Fft(FrameBuf, 2047, 1);
    FftReference(b, 2047, 1);
    EXPECT_EQ(FirstDifference(FrameBuf, b, N), -1);
}

// --- the fast path and its guard ------------------------------------------

namespace {

// The two outcomes accepted below: no difference in the results, with the flag telling which path
// produced them.
const numtest::ReferenceComparison kSameOnFastPath{"", true};
const numtest::ReferenceComparison kSameOnLiteralLoop{"", false};

} // namespace

TEST_F(FourierTest, FastPathIsAvailableAfterSetup) {
    EXPECT_TRUE(FftFastPathAvailable());
    // Every component of 2^-346 or more qualifies (its last bit is 2^-409 or more).
    EXPECT_LE(FftFastInputLowBit(), -409);
}

TEST_F(FourierTest, CapturedFramesTakeTheFastPath) {
    std::mt19937_64 rng(21);
    static TComplex x[N];
    numtest::RandomVoltFrame(rng, x, N);
    EXPECT_EQ(CompareWithReference(x), kSameOnFastPath) << "volts";
    numtest::RandomComplexFrame(rng, x, N);
    EXPECT_EQ(CompareWithReference(x), kSameOnFastPath) << "complex";
    // A zero has no lowest set bit, so the guard must let it through and not treat it as too
    // small.
    for (auto& z : x)
        z = {0.0L, 0.0L};
    EXPECT_EQ(CompareWithReference(x), kSameOnFastPath) << "zeros";
}

TEST_F(FourierTest, FramesAtTheGuardsBoundsTakeTheFastPath) {
    std::mt19937_64 rng(22);
    std::uniform_int_distribution<std::uint64_t> bits;
    static TComplex x[N];
    // Full 64-bit significands at 2^-346: last bit 2^-409, the bound.
    auto boundary = [&]() {
        // Setting bit 63 makes the integer a full 64-bit significand, and the factor 2^-63 brings
        // it into the range from 1 to below 2. The step down to 2^-346 is exact, so no set bit
        // lies below 2^-409.
        const long double v =
            std::ldexp(static_cast<long double>(bits(rng) | (1ull << 63)) * 0x1p-63L, -346);
        return (bits(rng) & 1) ? -v : v;
    };
    for (auto& z : x)
        z = {boundary(), boundary()};
    EXPECT_EQ(CompareWithReference(x), kSameOnFastPath) << "last bits at 2^-409";
    // Impulses of that size: the values that meet the small twiddle factors
    // and the small sines on their way are the smallest the transform forms.
    for (int p = 0; p < N; p += 97) {
        for (auto& z : x)
            z = {0.0L, -0.0L};
        x[p] = {boundary(), boundary()};
        // The second impulse never meets the first: their distance 6p + 1 is odd, so it is not a
        // multiple of 2048.
        x[(p * 7 + 1) % N].im = boundary();
        EXPECT_EQ(CompareWithReference(x), kSameOnFastPath) << "boundary impulse " << p;
    }
    // Magnitudes just below 2^1006.
    for (auto& z : x)
        z = {std::ldexp(boundary(), 346 + 1005), -std::ldexp(boundary(), 1351)};
    // Raised by 346 + 1005 = 1351 binary places, the magnitudes run from 2^1005 to just under
    // 2^1006. The next test shows 2^1006 itself being turned away.
    EXPECT_EQ(CompareWithReference(x), kSameOnFastPath) << "near 2^1006";
}

TEST_F(FourierTest, FramesOutsideTheGuardTakeTheSpecsLoop) {
    std::mt19937_64 rng(23);
    static TComplex x[N];
    // Puts one value into an otherwise ordinary frame, so a single component out of range must
    // send the whole frame to the literal loop. Only imaginary parts are used, which a guard
    // looking at real parts alone would miss.
    auto one = [&](long double v, int at, const char* what) {
        numtest::RandomVoltFrame(rng, x, N);
        x[at].im = v;
        EXPECT_EQ(CompareWithReference(x), kSameOnLiteralLoop) << what;
    };
    // One bit at 2^-410 is a single place below the smallest last bit the frames above rely on.
    one(0x1p-410L, 5, "a last bit below the bound");
    one(0x1p-16000L, 7, "extended-only tiny value");
    one(0x1p1006L, 8, "too large");
    one(0x1p16000L, 9, "extended-only huge value");
    one(std::numeric_limits<long double>::infinity(), 10, "infinity");
    one(std::numeric_limits<long double>::denorm_min(), 11, "extended subnormal");
}
