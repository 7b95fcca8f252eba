// The 2048-point radix-2 FFT over FrameBuf, the least-squares polynomial fit,
// and the recording's summed spectrum. All module state is static. The
// transform's internals, for its tests and benchmark, are in
// fourier_internal.h.
#pragma once

#include <cstdint>

#include "numerics/cplx.h"

namespace Fourier {

using cplx::TComplex;

constexpr std::int32_t kFrameLength = 2048;

extern TComplex FrameBuf[kFrameLength];
extern std::int32_t FftN;
extern std::uint8_t FftLog2N;
extern TComplex Twiddles[kFrameLength / 2];
extern std::int32_t BitRev[kFrameLength];

void FftSetup(std::int32_t N);
// Transforms data[0 .. FftN-1] in place. lastIndex is passed on and unused.
// direction 1: forward; 0: inverse divided by N; other: table kernel, no scaling.
void Fft(TComplex* data, std::int32_t lastIndex, std::uint8_t direction);
std::uint8_t ILog2(std::uint32_t a);
void MakeTwiddles();
void MakeBitRev();
void BitRevReorder(TComplex* data, std::int32_t lastIndex);
void Butterfly(TComplex* data, std::int32_t lastIndex, std::int32_t i1, std::int32_t i2,
               TComplex w);

// --- polynomial least-squares fit (125 points) ---
constexpr int kFitPoints = 125;
using Matrix9 = double[9][9];
using Vector9 = double[9];

extern double FitX[1025]; // slots 1..1024; the fit reads 1..125
extern double FitY[1025];
extern Matrix9 NormalMatrix;
extern Vector9 NormalRhs;
extern Vector9 FitCoef;

double PowN(std::uint8_t k, double x);
double SumX();
double SumY();
double SumXPow(std::uint8_t k);
double SumXPowY(std::uint8_t k);
// The normal equations of the fit through FitX and FitY; the second form
// takes the points (slots 1..125) from elsewhere, with the same arithmetic.
void FitSetup(Matrix9& M, Vector9& rhs);
void FitSetup(const double* x, const double* y, Matrix9& M, Vector9& rhs);
// A is read only (copied into working storage); b is overwritten; x[0..n-1] written.
void GaussSolve(std::uint8_t n, const Matrix9& A, Vector9& b, Vector9& x);

// --- recording state ---
extern double SpectrumSum[513]; // slots 1..512
extern double FitValue;
extern double PrevFitValue;

} // namespace Fourier
