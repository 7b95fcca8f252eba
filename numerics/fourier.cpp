/*
 * Builds the tables of a 2048-point radix-2 Fourier transform and runs it in place, one butterfly
 * at a time. FftSetup must come first, because the transform reads the length, twiddles and
 * bit-reversal table it leaves in shared globals. The data is put in bit-reversed order, taken
 * through 11 stages and, for direction 0, divided by the length. Fft uses the same tables and
 * falls back on this stage loop.
 */
#include "numerics/fourier.h"
#include "numerics/fourier_internal.h"

#include <cmath>
#include <cstring>

namespace Fourier {

TComplex FrameBuf[kFrameLength];
std::int32_t FftN = 0;
std::uint8_t FftLog2N = 0;
TComplex Twiddles[kFrameLength / 2];
std::int32_t BitRev[kFrameLength];

double SpectrumSum[513];
double FitValue = 0.0;
double PrevFitValue = 0.0;

// Rounds down: 2048 gives 11, 2047 gives 10, and both 0 and 1 give 0.
std::uint8_t ILog2(std::uint32_t a) {
    std::uint8_t n = 0;
    while (a > 1) {
        a >>= 1;
        ++n;
    }
    return n;
}

void MakeTwiddles() {
    // The extended pi, significand C90FDAA22168C235; divided by 1024 exactly.
    const long double pi = 0xC.90FDAA22168C235p-2L;
    const long double delta = pi / 1024.0L;
    for (std::int32_t m = 0; m < 1024; ++m) {
        const long double theta = static_cast<long double>(m) * delta;
        Twiddles[m].re = cosl(theta);
        Twiddles[m].im = sinl(theta);
    }
}

void MakeBitRev() {
    for (std::int32_t m = 0; m < 2048; ++m) {
        std::int32_t r = 0;
        std::int32_t c = m;
        // Moves the lowest bit of c to the end of r, 11 times: m = 6 gives 512 + 256 = 768.
        for (int i = 0; i < FftLog2N; ++i) {
            r = 2 * r + (c % 2);
            c = c / 2;
        }
        BitRev[m] = r;
    }
}

void FftSetup(std::int32_t N) {
    FftN = N;
    FftLog2N = ILog2(2048);
    // The order matters: MakeBitRev needs FftLog2N, and FftFastSetup checks and converts the
    // finished Twiddles.
    MakeTwiddles();
    MakeBitRev();
    FftFastSetup();
}

void BitRevReorder(TComplex* data, std::int32_t /*lastIndex*/) {
    bool visited[2048];
    std::memset(visited, 0, sizeof visited);
    std::int32_t s = 0;
    // Each pass follows one cycle of the permutation, carrying the displaced element, until it
    // returns to s.
    for (;;) {
        TComplex carry = data[s];
        std::int32_t m = s;
        do {
            const std::int32_t t = BitRev[m];
            const TComplex hold = data[t];
            data[t] = carry;
            carry = hold;
            visited[t] = true;
            m = t;
        } while (m != s);
        while (visited[s]) {
            ++s;
            // Stops before visited is read past its end.
            if (s == FftN) break;
        }
        if (s >= FftN) break;
    }
}

void Butterfly(TComplex* data, std::int32_t /*lastIndex*/, std::int32_t i1, std::int32_t i2,
               TComplex w) {
    TComplex sum;
    cplx::CMul(data[i2], w, data[i2]);
    cplx::CAdd(data[i1], data[i2], sum);
    cplx::CSub(data[i1], data[i2], data[i2]);
    // Written last, since the difference above still needs the old data[i1].
    data[i1] = sum;
}

void FftStagesReference(TComplex* data, std::int32_t lastIndex, std::uint8_t direction,
                        int firstStage) {
    for (int s = firstStage; s <= FftLog2N; ++s) {
        const std::int32_t half = std::int32_t{1} << (s - 1);
        const std::int32_t groups = std::int32_t{1} << (FftLog2N - s);
        // Stage 3 has half 4 and stride 256, so it uses twiddles 0, 256, 512 and 768.
        const std::int32_t stride = FftN >> s;
        for (std::int32_t g = 0; g < groups; ++g) {
            for (std::int32_t k = 0; k < half; ++k) {
                const std::int32_t i1 = 2 * g * half + k;
                const std::int32_t i2 = i1 + half;
                TComplex w = Twiddles[stride * k];
                if (direction == 1) w.im = -w.im;
                Butterfly(data, lastIndex, i1, i2, w);
            }
        }
    }
}

void DivideByLength(TComplex* data) {
    // A division by N converted exactly, not a multiplication by its reciprocal.
    const long double n = static_cast<long double>(FftN);
    for (std::int32_t i = 0; i < FftN; ++i) {
        data[i].re = data[i].re / n;
        data[i].im = data[i].im / n;
    }
}

void FftReference(TComplex* data, std::int32_t lastIndex, std::uint8_t direction) {
    BitRevReorder(data, lastIndex);
    FftStagesReference(data, lastIndex, direction, 1);
    if (direction == 0) DivideByLength(data);
}

} // namespace Fourier
