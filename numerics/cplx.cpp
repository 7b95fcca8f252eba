#include "numerics/cplx.h"

#include <algorithm>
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
    // The decimal text padded on the left to width, of which at most the
    // first 20 characters are kept, and of those the first width. Only what is
    // kept is built: a huge width must not cost a huge string.
    if (width <= 0) return std::string();
    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(width), 20);
    // The magnitude is taken in 64 bits so INT32_MIN is whole.
    const std::string digits = std::to_string(static_cast<std::int64_t>(value));
    const std::size_t pad = static_cast<std::size_t>(width) > digits.size()
                                ? static_cast<std::size_t>(width) - digits.size()
                                : 0;
    if (pad >= keep) return std::string(keep, ' ');
    std::string s(pad, ' ');
    s.append(digits, 0, keep - pad);
    return s;
}

} // namespace cplx
