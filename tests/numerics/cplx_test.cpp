/*
 * Checks complex add, subtract, multiply and magnitude and an integer formatting function, with
 * the complex results compared bit for bit. Expected values are either small exact numbers or are
 * recomputed step by step through volatile long doubles, so each step rounds by itself. The
 * replaced operator new and delete serve the whole test program but note sizes only while a flag
 * is up, which one test raises around a single call.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bits.h"
#include "numerics/cplx.h"

using cplx::CAbs;
using cplx::CAdd;
using cplx::CMul;
using cplx::CSub;
using cplx::IMax;
using cplx::IntToFixed;
using cplx::TComplex;
using numtest::SameBits;

// The largest single allocation while `trackAllocations` is set: this test
// program's operator new records it.
namespace {
// Plain variables without locking: a measurement holds only while no other thread allocates
// between raising and lowering the flag.
bool trackAllocations = false;
std::size_t largestAllocation = 0;
} // namespace

// A request for zero bytes asks malloc for one, because malloc(0) may return null while operator
// new must return a pointer or throw. The default array form forwards here, so array allocations
// are measured too.
void* operator new(std::size_t size) {
    if (trackAllocations) largestAllocation = std::max(largestAllocation, size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc and must go back through free. The sized
// form below must do the same, since the compiler may call either.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Goes through SameBits because == would accept -0 for +0. The cast to double serves the message
// alone, so two values that differ in the last extended bits can print alike.
void ExpectComplex(const TComplex& z, long double re, long double im) {
    EXPECT_TRUE(SameBits(z.re, re)) << "re " << static_cast<double>(z.re);
    EXPECT_TRUE(SameBits(z.im, im)) << "im " << static_cast<double>(z.im);
}

} // namespace

TEST(Cplx, TComplexIsTwoExtendedFields) {
    // The exact bit patterns expected below need the 64-bit significand of the x87 format, so a
    // platform with another long double stops at compile time.
    static_assert(std::numeric_limits<long double>::digits == 64);
    TComplex z{1.0L, 2.0L};
    EXPECT_EQ(z.re, 1.0L);
    EXPECT_EQ(z.im, 2.0L);
    EXPECT_EQ(offsetof(TComplex, re), 0u);
    EXPECT_EQ(offsetof(TComplex, im), sizeof(long double));
}

TEST(Cplx, CMulSeparateOut) {
    TComplex out{};
    // (1 + 2i)(3 + 4i): 1*3 - 2*4 = -5 and 1*4 + 2*3 = 10.
    CMul({1, 2}, {3, 4}, out);
    ExpectComplex(out, -5, 10);
}

TEST(Cplx, CMulOutIsFirstOperand) {
    TComplex a{1, 2};
    // If re were stored before im was formed, im would come out as -5*4 + 2*3 = -14 instead of 10.
    CMul(a, {3, 4}, a);
    ExpectComplex(a, -5, 10);
}

TEST(Cplx, CMulOutIsSecondOperand) {
    TComplex b{3, 4};
    // Here an early store of re would turn im into 1*4 + 2*(-5) = -6.
    CMul({1, 2}, b, b);
    ExpectComplex(b, -5, 10);
}

TEST(Cplx, CMulOutIsBothOperands) {
    TComplex z{1, 2};
    // With all three the same object, an early store would give im = -3*2 + 2*(-3) = -12 instead
    // of 4.
    CMul(z, z, z);
    ExpectComplex(z, -3, 4);
}

TEST(Cplx, CMulRoundsEachProductThenTheSum) {
    std::mt19937_64 rng(1);
    TComplex v[64];
    numtest::RandomComplexFrame(rng, v, 64);
    for (int i = 0; i + 1 < 64; ++i) {
        const TComplex a = v[i], b = v[i + 1];
        // Storing each product in a volatile forces it to be rounded by itself, so the compiler
        // cannot fuse a product with the sum that follows.
        volatile long double p1 = a.re * b.re, p2 = a.im * b.im;
        volatile long double p3 = a.re * b.im, p4 = a.im * b.re;
        volatile long double re = p1 - p2, im = p3 + p4;
        TComplex out{};
        CMul(a, b, out);
        ExpectComplex(out, re, im);
    }
    // A case where a fused multiply-add would differ: (1 + 2^-32)^2 - 1.
    const long double e = 1.0L + 0x1p-32L;
    TComplex out{};
    // A fused e*e - 1 would keep the last term and give 2^-31 + 2^-64, which fails the bit
    // comparison.
    CMul({e, 1.0L}, {e, 1.0L}, out);
    // e*e = 1 + 2^-31 + 2^-64 rounds to 1 + 2^-31 (tie to even), minus 1.
    EXPECT_TRUE(SameBits(out.re, 0x1p-31L));
}

TEST(Cplx, CAdd) {
    TComplex out{};
    CAdd({5, 1}, {2, 3}, out);
    ExpectComplex(out, 7, 4);
    TComplex a{5, 1};
    CAdd(a, {2, 3}, a);
    ExpectComplex(a, 7, 4);
    TComplex b{2, 3};
    CAdd({5, 1}, b, b);
    ExpectComplex(b, 7, 4);
}

TEST(Cplx, CSubIsFirstMinusSecond) {
    TComplex out{};
    CSub({5, 1}, {2, 3}, out);
    ExpectComplex(out, 3, -2);
}

TEST(Cplx, CSubIntoSecondOperand) {
    TComplex b{2, 3};
    // Copying the first operand into the output and then subtracting would lose b here and give
    // zero.
    CSub({5, 1}, b, b);
    ExpectComplex(b, 3, -2);
}

TEST(Cplx, CSubIntoFirstOperand) {
    TComplex a{5, 1};
    CSub(a, {2, 3}, a);
    ExpectComplex(a, 3, -2);
}

TEST(Cplx, CSubOfItselfIsPositiveZero) {
    TComplex z{-0.0L, 1.5L};
    // Under round-to-nearest, -0 - (-0) is +0, as is 1.5 - 1.5, so neither the sign of the input
    // zero nor a negated result may show.
    CSub(z, z, z);
    ExpectComplex(z, 0.0L, 0.0L);
}

TEST(Cplx, CAbsExact) {
    EXPECT_TRUE(SameBits(CAbs({3, 4}), 5.0L));
    EXPECT_TRUE(SameBits(CAbs({-3, -4}), 5.0L));
    EXPECT_TRUE(SameBits(CAbs({0, 0}), 0.0L));
    EXPECT_TRUE(SameBits(CAbs({2, 0}), 2.0L));
    EXPECT_TRUE(SameBits(CAbs({0, -2}), 2.0L));
}

TEST(Cplx, CAbsMatchesRoundedSquaresSumAndRoot) {
    std::mt19937_64 rng(2);
    TComplex v[256];
    numtest::RandomComplexFrame(rng, v, 256);
    for (const TComplex& z : v) {
        volatile long double a = z.re * z.re, b = z.im * z.im;
        volatile long double s = a + b;
        // The long double argument selects the extended square root. A scaled method such as
        // std::hypot could differ in the last bit.
        const long double expected = std::sqrt(static_cast<long double>(s));
        EXPECT_TRUE(SameBits(CAbs(z), expected));
    }
}

TEST(Cplx, IMax) {
    // The pairs with both extremes catch a maximum found by subtraction, as INT32_MIN - INT32_MAX
    // overflows.
    EXPECT_EQ(IMax(2, -18), 2);
    EXPECT_EQ(IMax(2, 40), 40);
    EXPECT_EQ(IMax(5, 5), 5);
    EXPECT_EQ(IMax(-7, -3), -3);
    EXPECT_EQ(IMax(INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(IMax(INT32_MAX, INT32_MIN), INT32_MAX);
}

struct FixedCase {
    std::int32_t value;
    std::int32_t width;
    const char* expected;
};

TEST(Cplx, IntToFixedTable) {
    // A number is right-aligned in its width, cut at the right end if too long, and the field is
    // then cut to 20 characters. For 12 in width 21 that means 19 blanks and "12", of which the
    // 20th character is the 1. Widths of zero or less give an empty string.
    const FixedCase cases[] = {
        {7, 2, " 7"},
        {-5, 3, " -5"},
        {42, 2, "42"},
        {1234, 3, "123"},
        {-12, 2, "-1"},
        {5, 0, ""},
        {5, -3, ""},
        {0, -1, ""},
        {12, 21, "                   1"},
        {5, 30, "                    "},
        {0, 1, "0"},
        {0, 2, " 0"},
        {0, 3, "  0"},
        {9, 1, "9"},
        {10, 1, "1"},
        {-1, 1, "-"},
        {-1, 2, "-1"},
        {-1, 3, " -1"},
        {99, 2, "99"},
        {100, 2, "10"},
        {999, 3, "999"},
        {1000, 3, "100"},
        {2047, 3, "204"},
        {-99, 3, "-99"},
        {-100, 3, "-10"},
        {50, 3, " 50"},
        {512, 3, "512"},
        {123456, 4, "1234"},
        {123456, 6, "123456"},
        {123456, 7, " 123456"},
        {123456, 10, "    123456"},
        {-123456, 10, "   -123456"},
        {INT32_MAX, 10, "2147483647"},
        {INT32_MAX, 11, " 2147483647"},
        {INT32_MAX, 5, "21474"},
        {INT32_MIN, 11, "-2147483648"},
        {INT32_MIN, 12, " -2147483648"},
        {INT32_MIN, 3, "-21"},
        {INT32_MIN, 1, "-"},
        {INT32_MIN, 20, "         -2147483648"},
        {INT32_MIN, 21, "          -214748364"},
        {INT32_MIN, 25, "              -21474"},
        {7, 20, "                   7"},
        {INT32_MAX, 19, "         2147483647"},
        {-8, 19, "                 -8"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(IntToFixed(c.value, c.width), std::string(c.expected))
            << "IntToFixed(" << c.value << ", " << c.width << ")";
    }
}

// The field is cut to 20 characters before it is built: a width of two
// thousand million costs no more than a short one.
TEST(Cplx, IntToFixedWithAHugeWidthBuildsOnlyWhatItKeeps) {
    const struct {
        std::int32_t value, width;
        const char* expected;
    } cases[] = {
        {5, INT32_MAX, "                    "},
        {INT32_MIN, INT32_MAX, "                    "},
        {-7, 1000000, "                    "},
        {INT32_MIN, 25, "              -21474"},
    };
    for (const auto& c : cases) {
        largestAllocation = 0;
        // The flag goes up just before the call and down right after it, so allocations made by
        // the test framework are not counted.
        trackAllocations = true;
        const std::string s = IntToFixed(c.value, c.width);
        trackAllocations = false;
        EXPECT_EQ(s, c.expected) << c.value << ", " << c.width;
        // Twenty characters and a terminator fit easily, while a field of INT32_MAX blanks would
        // need about 2 GB.
        EXPECT_LE(largestAllocation, 64u) << c.value << ", " << c.width;
    }
}

TEST(Cplx, IntToFixedHasExactlyWidthCharactersFrom1To20) {
    const std::int32_t values[] = {0, 1, -1, 7, -7, 42, 999, -999, 123456789, INT32_MIN, INT32_MAX};
    for (std::int32_t v : values) {
        const std::string full = std::to_string(v);
        for (std::int32_t w = 1; w <= 20; ++w) {
            const std::string s = IntToFixed(v, w);
            ASSERT_EQ(s.size(), static_cast<std::size_t>(w)) << v << " " << w;
            if (full.size() <= static_cast<std::size_t>(w)) {
                // The subtraction is unsigned, so it is valid only under the size check above.
                EXPECT_EQ(s, std::string(w - full.size(), ' ') + full);
            } else {
                EXPECT_EQ(s, full.substr(0, w));
            }
        }
        for (std::int32_t w = 21; w <= 40; ++w) {
            const std::string s = IntToFixed(v, w);
            ASSERT_EQ(s.size(), 20u);
            // The longest number, -2147483648, has 11 characters and w is at least 21, so the
            // count of blanks cannot wrap around.
            EXPECT_EQ(s, (std::string(w - full.size(), ' ') + full).substr(0, 20));
        }
    }
}
