// The fast path of Fft: the same butterflies with the same arithmetic as the
// literal loop (FftStagesReference), bit for bit, but cheaper memory traffic.
//
// On x86-64 the transform is bound by the 80-bit loads and stores of the x87
// unit (FLD/FSTP m80 cost several times an m64 one), not by its arithmetic.
// Between two stages an extended value x therefore does not go through memory
// in the 80-bit format but as the pair of doubles
//     hi = x rounded to double,   nlo = hi - x (computed in extended, exact),
// stored in the 16 bytes of its own long double slot, and is read back as
// hi - nlo, which is x again, bit for bit, signed zeros included. Only the
// first stage reads the 80-bit input and only the last one writes 80-bit
// results. The arithmetic of the butterflies is untouched: every product,
// sum and difference is the x87 operation of CMul, CAdd and CSub, in the same
// order with the same operands, rounded to extended.
//
// The pair is exact when x is 0, or a multiple of 2^-1074 below 2^1023 in
// magnitude. That is guaranteed before the transform starts, from the input
// alone: every value a stage forms is built from its inputs by exact-or-rounded
// products with twiddle components and sums, so if its inputs are multiples of
// 2^b, a butterfly's outputs are multiples of 2^(b + lowest set bit of the
// twiddle components), and FftFastSetup follows that bound through the 2048
// positions and 10 stages whose results are stored as pairs (the small
// twiddle cos(512 delta), about 2^-65, costs 129 bits, but no path meets it
// twice). With this twiddle table the worst loss is 665 bits, so an input frame
// whose nonzero components are multiples of 2^-409 (every component of 2^-346
// or more in magnitude is) and below 2^1006 (each stage grows the magnitude at
// most threefold) is transformed exactly by the fast path. Fft checks the
// frame (integer operations on its bits) and otherwise takes the literal loop.
//
// The order of the butterflies is free as long as each one finds its inputs
// ready (the butterflies of one stage are independent): stages 1 to 9 run
// block by block, 512 positions at a time, and within a stage the butterflies
// that share a twiddle factor run one after the other, the factor held in
// registers. The twiddles come from tables in the same pair format, built by
// FftFastSetup from Twiddles (the forward direction from a conjugated copy;
// negation is exact).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "numerics/fourier.h"
#include "numerics/fourier_internal.h"

namespace Fourier {

namespace {

#if !defined(__x86_64__) || !defined(__GNUC__)
#define HIVE_FFT_NO_FAST_PATH 1
#endif

// Accesses to the long double slots as doubles or as integers.
typedef double AliasDouble __attribute__((__may_alias__));
typedef std::uint64_t AliasU64 __attribute__((__may_alias__));
typedef std::uint16_t AliasU16 __attribute__((__may_alias__));

// Input components must be below 2^kMaxInputExp: ten stages grow a magnitude
// at most 3^10 < 2^16 times, and a pair's hi must stay below 2^1023.
constexpr int kMaxInputExp = 1006;

// The first stages run block by block: stage s pairs positions within blocks
// of 2^s, so stages 1 to 9 of a block of 512 (16 KB) are done before the next
// block is touched, and the block stays in the first-level cache.
constexpr int kBlockStages = 9;
constexpr int kBlock = 1 << kBlockStages;

// A twiddle factor as two pairs: re = reHi - reNlo, im = imHi - imNlo.
struct alignas(32) DdTwiddle {
    double reHi, reNlo, imHi, imNlo;
};

DdTwiddle g_twForward[1024]; // conjugated: direction 1
DdTwiddle g_twPlain[1024];   // as Twiddles: every other direction
bool g_fastReady = false;
int g_minInputLowBit = 0; // nonzero inputs must be multiples of 2^g_minInputLowBit

// Sign-exponent field and significand of an extended value.
inline unsigned ExpField(const long double* v) {
    return *(reinterpret_cast<const AliasU16*>(v) + 4) & 0x7FFFu;
}
inline std::uint64_t Significand(const long double* v) {
    return *reinterpret_cast<const AliasU64*>(v);
}

// The exponent of the lowest set bit of a finite nonzero normal value.
inline int LowBitExp(const long double* v) {
    return int(ExpField(v)) - 16383 - 63 + __builtin_ctzll(Significand(v));
}

#ifndef HIVE_FFT_NO_FAST_PATH

inline long double LoadPair(const AliasDouble* p) {
    long double x;
    __asm__("fldl %1\n\tfsubl %2" : "=t"(x) : "m"(p[0]), "m"(p[1]));
    return x;
}

inline void StorePair(AliasDouble* p, long double x) {
    __asm__("fstl %0\n\tfsubrl %0\n\tfstpl %1" : "=m"(p[0]), "=m"(p[1]) : "t"(x) : "st");
}

// Slot views. Element i: re slot at doubles 4i, 4i+1; im slot at 4i+2, 4i+3.
struct ExtFormat {
    static long double Re(TComplex* d, int i) { return d[i].re; }
    static long double Im(TComplex* d, int i) { return d[i].im; }
    static void Put(TComplex* d, int i, long double re, long double im) {
        d[i].re = re;
        d[i].im = im;
    }
};

struct PairFormat {
    static AliasDouble* Slot(TComplex* d, int i) {
        return reinterpret_cast<AliasDouble*>(d) + 4 * i;
    }
    static long double Re(TComplex* d, int i) { return LoadPair(Slot(d, i)); }
    static long double Im(TComplex* d, int i) { return LoadPair(Slot(d, i) + 2); }
    static void Put(TComplex* d, int i, long double re, long double im) {
        AliasDouble* p = Slot(d, i);
        StorePair(p, re);
        StorePair(p + 2, im);
    }
};

// Butterfly(data, i1, i2, w): b = CMul(data[i2], w), then CAdd(data[i1], b) to
// i1 and CSub(data[i1], b) to i2, each operation as in cplx.cpp.
template <class In, class Out>
inline void Bfly(TComplex* d, int i1, int i2, long double wr, long double wi) {
    const long double br = In::Re(d, i2);
    const long double bi = In::Im(d, i2);
    const long double re = (br * wr) - (bi * wi);
    const long double im = (br * wi) + (bi * wr);
    const long double ar = In::Re(d, i1);
    const long double ai = In::Im(d, i1);
    Out::Put(d, i1, ar + re, ai + im);
    Out::Put(d, i2, ar - re, ai - im);
}

// Stage s (1-based) restricted to the positions [base, base + len), len a
// multiple of 2^s: the butterflies of the stage that lie there, those
// that share a twiddle factor one after the other.
template <class In, class Out>
void Stage(TComplex* d, const DdTwiddle* tw, int s, int base, int len) {
    const int half = 1 << (s - 1);
    const int stride = 1024 >> (s - 1);
    for (int k = 0; k < half; ++k) {
        const DdTwiddle& w = tw[stride * k];
        const long double wr = LoadPair(&w.reHi);
        const long double wi = LoadPair(&w.imHi);
        for (int i1 = base + k; i1 < base + len; i1 += 2 * half)
            Bfly<In, Out>(d, i1, i1 + half, wr, wi);
    }
}

#endif

void BitRevSwap(TComplex* data) {
    // The permutation of BitRevReorder: every cycle is a fixed point or a pair.
    for (int i = 0; i < 2048; ++i) {
        const int j = BitRev[i];
        if (i < j) {
            unsigned char tmp[sizeof(TComplex)];
            std::memcpy(tmp, &data[i], sizeof tmp);
            std::memcpy(&data[i], &data[j], sizeof tmp);
            std::memcpy(&data[j], tmp, sizeof tmp);
        }
    }
}

// Whether a component qualifies for the fast path: +-0, or a normal value
// below 2^kMaxInputExp that is a multiple of 2^g_minInputLowBit.
inline bool ComponentOk(const long double* v) {
    const unsigned e = ExpField(v);
    const std::uint64_t sig = Significand(v);
    const int unbiased = int(e) - 16383;
    if (unbiased - 63 >= g_minInputLowBit && unbiased < kMaxInputExp && (sig >> 63) != 0)
        return true; // the common case: the last significand bit is fine already
    if (e == 0 && sig == 0) return true;
    if ((sig >> 63) == 0 || e == 0x7FFF || unbiased >= kMaxInputExp) return false;
    return LowBitExp(v) >= g_minInputLowBit;
}

bool FrameOk(const TComplex* data) {
    for (int i = 0; i < 2048; ++i)
        if (!ComponentOk(&data[i].re) || !ComponentOk(&data[i].im)) return false;
    return true;
}

bool MakePair(long double v, double& hi, double& nlo) {
    hi = static_cast<double>(v);
    nlo = static_cast<double>(static_cast<long double>(hi) - v);
    const long double back = static_cast<long double>(hi) - static_cast<long double>(nlo);
    return std::memcmp(&back, &v, 10) == 0;
}

// The lowest set bit of a twiddle component; zero contributes nothing.
int TwiddleLowBit(long double v) {
    return v == 0 ? 1 << 20 : LowBitExp(&v);
}

// Follows, for every position, a bound b such that the value there is a
// multiple of 2^(input bound + b), through stages 1 to 10 (those whose results
// are stored as pairs); returns the lowest bound met.
int WorstLowBitLoss() {
    static int bound[2048];
    std::fill(bound, bound + 2048, 0);
    int worst = 0;
    for (int s = 1; s <= 10; ++s) {
        const int half = 1 << (s - 1);
        const int stride = 1024 >> (s - 1);
        for (int i1 = 0; i1 < 2048; ++i1) {
            if (i1 & half) continue;
            const int k = i1 & (half - 1);
            const TComplex& w = Twiddles[stride * k];
            const int tw = std::min(TwiddleLowBit(w.re), TwiddleLowBit(w.im));
            const int i2 = i1 + half;
            const int b = std::min(bound[i1], bound[i2] + std::min(tw, 0));
            bound[i1] = bound[i2] = b;
            worst = std::min(worst, b);
        }
    }
    return worst;
}

} // namespace

void FftFastSetup() {
    bool ok = FftN == 2048 && FftLog2N == 11;
    for (int m = 0; m < 1024 && ok; ++m) {
        const TComplex w = Twiddles[m];
        // Finite components of magnitude at most 1 (the growth bound), normal.
        for (long double c : {w.re, w.im}) {
            ok &= c >= -1.0L && c <= 1.0L;
            ok &= c == 0 || (Significand(&c) >> 63) != 0;
        }
        if (!ok) break;
        DdTwiddle& p = g_twPlain[m];
        DdTwiddle& f = g_twForward[m];
        ok &= MakePair(w.re, p.reHi, p.reNlo);
        ok &= MakePair(w.im, p.imHi, p.imNlo);
        ok &= MakePair(w.re, f.reHi, f.reNlo);
        ok &= MakePair(-w.im, f.imHi, f.imNlo);
    }
    if (ok) g_minInputLowBit = -1074 - WorstLowBitLoss();
#ifdef HIVE_FFT_NO_FAST_PATH
    ok = false;
#endif
    g_fastReady = ok;
}

bool FftFastPathAvailable() {
    return g_fastReady && FftN == 2048 && FftLog2N == 11;
}

int FftFastInputLowBit() {
    return g_minInputLowBit;
}

bool FftTakesFastPath(const TComplex* data) {
    return FftFastPathAvailable() && FrameOk(data);
}

void Fft(TComplex* data, std::int32_t lastIndex, std::uint8_t direction) {
    if (!FftFastPathAvailable()) {
        FftReference(data, lastIndex, direction);
        return;
    }
    BitRevSwap(data);
#ifndef HIVE_FFT_NO_FAST_PATH
    if (FrameOk(data)) {
        const DdTwiddle* tw = direction == 1 ? g_twForward : g_twPlain;
        for (int base = 0; base < 2048; base += kBlock) {
            Stage<ExtFormat, PairFormat>(data, tw, 1, base, kBlock);
            for (int s = 2; s <= kBlockStages; ++s)
                Stage<PairFormat, PairFormat>(data, tw, s, base, kBlock);
        }
        for (int s = kBlockStages + 1; s <= 10; ++s)
            Stage<PairFormat, PairFormat>(data, tw, s, 0, 2048);
        Stage<PairFormat, ExtFormat>(data, tw, 11, 0, 2048);
    } else
#endif
    {
        FftStagesReference(data, lastIndex, direction, 1);
    }
    if (direction == 0) DivideByLength(data);
}

} // namespace Fourier
