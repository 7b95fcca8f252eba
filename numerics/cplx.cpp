#include "numerics/cplx.h"

#include <cmath>

namespace cplx {

// Every operation reads both operands (taken by value) before it writes out.
// long double is the x87 80-bit extended format on x86-64; x87 has no fused
// multiply-add, so each product and each sum is rounded on its own.

void CMul(TComplex a, TComplex b, TComplex& out) {
    const long double re = (a.re * b.re) - (a.im * b.im);
    const long double im = (a.re * b.im) + (a.im * b.re);
    out.re = re;
    out.im = im;
}

void CAdd(TComplex a, TComplex b, TComplex& out) {
    const long double re = a.re + b.re;
    const long double im = a.im + b.im;
    out.re = re;
    out.im = im;
}

void CSub(TComplex a, TComplex b, TComplex& out) {
    const long double re = a.re - b.re;
    const long double im = a.im - b.im;
    out.re = re;
    out.im = im;
}

long double CAbs(TComplex z) {
    TComplex c{z.re, -z.im};
    CMul(z, c, c);
    return std::sqrt(c.re);
}

std::int32_t IMax(std::int32_t a, std::int32_t b) {
    return b < a ? a : b;
}

std::string IntToFixed(std::int32_t value, std::int32_t width) {
    // 1. Decimal text; the magnitude is taken in 64 bits so INT32_MIN is whole.
    std::string s = std::to_string(static_cast<std::int64_t>(value));
    // 2. Pad on the left to width.
    if (width > 0 && static_cast<std::int64_t>(s.size()) < width) {
        s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    }
    // 3. At most the first 20 characters.
    if (s.size() > 20) s.resize(20);
    // 4. The first width characters.
    if (width <= 0) return std::string();
    if (s.size() > static_cast<std::size_t>(width)) s.resize(static_cast<std::size_t>(width));
    return s;
}

} // namespace cplx
