// The transform's internals, which only the transform itself, its tests and
// its benchmark use: the literal loop it is checked against, and the pieces
// of the fast path.
#pragma once

#include <cstdint>

#include "numerics/fourier.h"

namespace Fourier {

// The transform loop written out literally (BitRevReorder, then Butterfly by stage,
// group and k). Same arguments and, bit for bit, the same result as Fft; kept
// as the reference that the optimised Fft is tested and timed against.
void FftReference(TComplex* data, std::int32_t lastIndex, std::uint8_t direction);

// FftStagesReference: the stages firstStage..FftLog2N, each butterfly by
// Butterfly, in the listed order, on data already in bit-reversed order; no
// division. FftFastSetup: called by FftSetup once the tables are built; derives
// from Twiddles the tables of the fast path that Fft takes (fft_fast.cpp).
// FftFastPathAvailable: whether Fft can take the fast path at all (it needs
// FftN = 2048 and tables that passed FftFastSetup's checks). Like the primary
// tables, the derived ones must not change between FftSetup and Fft.
void FftStagesReference(TComplex* data, std::int32_t lastIndex, std::uint8_t direction,
                        int firstStage);
void FftFastSetup();
// The inverse transform's last step: every element divided by FftN.
void DivideByLength(TComplex* data);
bool FftFastPathAvailable();
// The fast path takes a frame whose nonzero components are multiples of
// 2^FftFastInputLowBit() and below 2^1006 (see fft_fast.cpp).
int FftFastInputLowBit();
// For tests only: whether Fft takes the fast path for `data` (Fft itself
// keeps no record of the path it took).
bool FftTakesFastPath(const TComplex* data);

} // namespace Fourier
