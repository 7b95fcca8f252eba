// FormatGeneral: significant digits rounded from the exact binary value.
#include "runtime/runtime.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rt {

namespace {

// Exact decimal digits of a finite positive value: value = 0.digits x 10^exp10,
// no trailing zeros. A long double is m x 2^s with a 64-bit m, so the expansion
// terminates; it is built in base 10^9 limbs (least significant first).
struct Decimal {
    std::string digits;
    int exp10 = 0;
};

constexpr std::uint32_t kLimbBase = 1000000000u;

void MulSmall(std::vector<std::uint32_t>& limbs, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
        const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(t % kLimbBase);
        carry = t / kLimbBase;
    }
    while (carry != 0) {
        limbs.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
        carry /= kLimbBase;
    }
}

Decimal ExactDecimal(long double v) {
    int e2 = 0;
    const long double frac = std::frexp(v, &e2); // v = frac x 2^e2, frac in [0.5, 1)
    auto m = static_cast<std::uint64_t>(std::ldexp(frac, 64));
    int shift = e2 - 64; // v = m x 2^shift exactly
    while (shift < 0 && (m & 1u) == 0) {
        m >>= 1;
        ++shift;
    }

    std::vector<std::uint32_t> limbs;
    for (std::uint64_t t = m; t != 0; t /= kLimbBase)
        limbs.push_back(static_cast<std::uint32_t>(t % kLimbBase));

    // For a negative shift, m x 2^shift = m x 5^-shift / 10^-shift.
    int scale = 0;
    if (shift >= 0) {
        for (int k = shift; k > 0; k -= std::min(k, 29))
            MulSmall(limbs, 1u << std::min(k, 29));
    } else {
        scale = -shift;
        constexpr std::uint32_t kPow5[] = {
            1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
        for (int k = scale; k > 0; k -= std::min(k, 12))
            MulSmall(limbs, kPow5[std::min(k, 12)]);
    }

    Decimal d;
    d.digits = std::to_string(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
        std::string part = std::to_string(*it);
        d.digits.append(9 - part.size(), '0');
        d.digits += part;
    }
    d.exp10 = static_cast<int>(d.digits.size()) - scale;
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

} // namespace

std::string FormatGeneral(long double value, int p) {
    p = std::clamp(p, 1, 18);
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    Decimal d = ExactDecimal(std::fabs(value));
    if (static_cast<int>(d.digits.size()) > p) {
        // The dropped part is at least half a unit exactly when its first digit
        // is 5 or more, so this rounds a decimal tie away from zero.
        const bool up = d.digits[p] >= '5';
        d.digits.resize(p);
        if (up) {
            int k = p - 1;
            while (k >= 0 && d.digits[k] == '9')
                d.digits[k--] = '0';
            if (k < 0) {
                d.digits.insert(d.digits.begin(), '1');
                d.digits.pop_back();
                ++d.exp10;
            } else {
                ++d.digits[k];
            }
        }
        d.digits.erase(d.digits.find_last_not_of('0') + 1);
    }

    const char sep = DecimalSeparator();
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exp10;
    std::string out = value < 0 ? "-" : "";
    if (e >= -3 && e <= p) {
        if (e <= 0) {
            out += '0';
            out += sep;
            out.append(-e, '0');
            out += d.digits;
        } else if (e >= n) {
            out += d.digits;
            out.append(e - n, '0');
        } else {
            out.append(d.digits, 0, e);
            out += sep;
            out.append(d.digits, e);
        }
    } else {
        out += d.digits[0];
        if (n > 1) {
            out += sep;
            out.append(d.digits, 1);
        }
        out += 'E';
        out += IntToStr(e - 1);
    }
    return out;
}

} // namespace rt
