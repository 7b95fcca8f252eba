// Complex numbers in 80-bit extended precision, and two small integer helpers
// used for the spectrum labels.
#pragma once

#include <cstdint>
#include <string>

namespace cplx {

struct TComplex {
    long double re;
    long double im;
};

// Operands are taken by value, so out may alias a, b or both.
void CMul(TComplex a, TComplex b, TComplex& out);
void CAdd(TComplex a, TComplex b, TComplex& out);
void CSub(TComplex a, TComplex b, TComplex& out);
long double CAbs(TComplex z);

std::int32_t IMax(std::int32_t a, std::int32_t b);
// value right-aligned in width characters, cut to the field (see cplx.cpp).
std::string IntToFixed(std::int32_t value, std::int32_t width);

} // namespace cplx
