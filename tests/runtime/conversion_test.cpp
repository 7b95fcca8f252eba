// Number <-> text conversions and rounding.
#include "runtime/runtime.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Restores the point separator whatever a test sets.
class SeparatorTest : public ::testing::Test {
  protected:
    void TearDown() override { rt::SetDecimalSeparator('.'); }
};

struct FormatCase {
    long double value;
    int digits;
    const char* text;
};

TEST(FormatGeneral, RoundsTheExactValueAndPicksTheNotation) {
    constexpr long double ld_max = std::numeric_limits<long double>::max();
    constexpr long double ld_min = std::numeric_limits<long double>::denorm_min();
    const std::vector<FormatCase> cases = {
        // The examples the edit boxes rely on.
        {1024, 3, "1.02E3"},
        {1000, 3, "1E3"},
        {7.5L, 3, "7.5"},
        {50, 3, "50"},
        {100, 3, "100"},
        {0, 3, "0"},
        {-0.0L, 3, "0"},
        {-7.5L, 3, "-7.5"},
        // An exact decimal tie goes away from zero, not to even.
        {0.125L, 2, "0.13"},
        {1025, 3, "1.03E3"},
        {2.5L, 1, "3"},
        {-2.5L, 1, "-3"},
        {999.5L, 3, "1E3"},
        // Only an exact tie is a tie: the neighbours of 2.5 round to their side.
        {std::nextafter(2.5L, 0.0L), 1, "2"},
        {std::nextafter(2.5L, 3.0L), 1, "3"},
        // The double nearest 0.145 lies below it; the one nearest 1.245 above.
        {0.145, 2, "0.14"},
        {1.245, 3, "1.25"},
        // Digits come from the argument's own value, not a shorter decimal.
        {0.3, 18, "0.299999999999999989"},
        {0.3L, 18, "0.3"},
        // The exponent is taken after rounding, also across the notation limits.
        {999.6L, 3, "1E3"},
        {99.96L, 3, "100"},
        {0.00099996L, 3, "0.001"},
        {0.000099996L, 3, "0.0001"},
        {0.0001L, 15, "0.0001"},
        {0.00001L, 15, "1E-5"},
        {0.000012345L, 3, "1.23E-5"},
        {12345, 5, "12345"},
        {123456, 5, "1.2346E5"},
        {-123456, 5, "-1.2346E5"},
        {1e20L, 15, "1E20"},
        {1.5e-10L, 15, "1.5E-10"},
        // Settings-file values, 15 digits.
        {1.0L, 15, "1"},
        {1.24, 15, "1.24"},
        {static_cast<double>(static_cast<long double>(67) / 50), 15, "1.34"},
        {1.3514, 15, "1.3514"},
        {10000, 15, "10000"},
        // 2^64 and the ends of the extended range.
        {18446744073709551616.0L, 18, "1.84467440737095516E19"},
        {ld_max, 3, "1.19E4932"},
        {ld_min, 3, "3.65E-4951"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::FormatGeneral(c.value, c.digits), c.text)
            << "value " << static_cast<double>(c.value) << " with " << c.digits << " digits";
}

// The C library prints correctly rounded digits too (ties to even, which random
// 64-bit significands practically never hit); far from 1 both must agree in
// scientific notation across the whole exponent range.
TEST(FormatGeneral, AgreesWithCorrectlyRoundedPrintfAcrossTheRange) {
    std::mt19937_64 gen(20260101);
    // Mostly moderate exponents, some from the whole range (denormals included).
    std::uniform_int_distribution<int> moderate(-1200, 1200);
    std::uniform_int_distribution<int> any(-16445, 16383);
    for (int i = 0; i < 3000; ++i) {
        const auto significand = static_cast<long double>(gen() | (1ULL << 63));
        const int exp2 = i % 20 == 0 ? any(gen) : moderate(gen);
        long double value = std::ldexp(significand, exp2 - 63);
        if (i % 2 == 1) value = -value;
        if (std::fabs(value) > 1e-30L && std::fabs(value) < 1e30L) continue;
        for (const int p : {1, 3, 15, 18}) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*Le", p - 1, value);
            std::string printed = buf; // -d.ddde+xx
            const auto e_pos = printed.find('e');
            std::string mantissa = printed.substr(0, e_pos);
            if (mantissa.find('.') != std::string::npos) {
                mantissa.erase(mantissa.find_last_not_of('0') + 1);
                if (mantissa.back() == '.') mantissa.pop_back();
            }
            const int exp10 = std::stoi(printed.substr(e_pos + 1));
            const std::string expected = mantissa + "E" + std::to_string(exp10);
            ASSERT_EQ(rt::FormatGeneral(value, p), expected) << buf;
        }
    }
}

TEST_F(SeparatorTest, FormatGeneralUsesTheLocaleSeparator) {
    rt::SetDecimalSeparator(',');
    EXPECT_EQ(rt::FormatGeneral(7.5L, 3), "7,5");
    EXPECT_EQ(rt::FormatGeneral(1024, 3), "1,02E3");
    EXPECT_EQ(rt::FormatGeneral(0.0001L, 15), "0,0001");
    EXPECT_EQ(rt::FormatGeneral(1.24, 15), "1,24");
    EXPECT_EQ(rt::FormatGeneral(1000, 3), "1E3");
}

TEST(StrToFloat, ReadsTheGeneralNotation) {
    const std::vector<std::pair<std::string, long double>> cases = {
        {"1", 1.0L},
        {"  1.24  ", 1.24L},
        {"-7.5", -7.5L},
        {"+2", 2.0L},
        {"1E3", 1000.0L},
        {"1.02E3", 1020.0L},
        {"1e-5", 1e-5L},
        {"1.5E+2", 150.0L},
        {".5", 0.5L},
        {"5.", 5.0L},
        {"007", 7.0L},
        {"0.1", 0.1L},
        {"1.3514", 1.3514L},
        // Below the normal range the nearest denormal or zero.
        {"3.65E-4951", std::numeric_limits<long double>::denorm_min()},
        {"1E-5000", 0.0L},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(rt::StrToFloat(text), value) << "'" << text << "'";
}

TEST(StrToFloat, RejectsOtherTextWithTheRuntimeMessage) {
    for (const std::string text : {"", "   ", "abc", "1,5", "1.5.", "1E", "E5", "1 5", "--1", "+-1",
                                   "1e5000", "0x10", "inf", "nan", "1.5x", ".", "-", "1E+"}) {
        try {
            rt::StrToFloat(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid floating point value");
        }
    }
}

TEST_F(SeparatorTest, StrToFloatTakesOnlyTheLocaleSeparator) {
    rt::SetDecimalSeparator(',');
    EXPECT_EQ(rt::StrToFloat("1,5"), 1.5L);
    EXPECT_EQ(rt::StrToFloat(" -1,02E3"), -1020.0L);
    EXPECT_THROW(rt::StrToFloat("1.5"), rt::Error);
}

// The settings file stores reals computed in extended and kept as doubles (bar
// position / 50); written with 15 digits they must read back to the same double.
TEST_F(SeparatorTest, StoredDoublesSurviveFifteenDigits) {
    std::vector<double> values = {1.0, 2.0, 0.02, 1.24, 1.3514, 0.1, 123.456, 1e-300, 1e300};
    for (int i = 0; i <= 500; ++i)
        values.push_back(static_cast<double>(static_cast<long double>(i) / 50));
    for (const char sep : {'.', ','}) {
        rt::SetDecimalSeparator(sep);
        for (const double d : values) {
            const std::string text = rt::FormatGeneral(d, 15);
            EXPECT_EQ(static_cast<double>(rt::StrToFloat(text)), d) << text;
        }
    }
    rt::SetDecimalSeparator('.');
    EXPECT_EQ(rt::FormatGeneral(static_cast<double>(static_cast<long double>(62) / 50), 15),
              "1.24");
}

TEST(StrToInt, AcceptsSpacesSignAndDigits) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"0", 0},
        {"  42", 42},
        {"+7", 7},
        {"-15", -15},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"10000", 10000},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(rt::StrToInt(text), value) << "'" << text << "'";
}

TEST(StrToInt, RejectsOtherTextWithTheRuntimeMessage) {
    for (const std::string text :
         {"", " ", "-", "+", "42 ", "4 2", "- 4", "--5", "\t5", "2147483648", "-2147483649",
          "99999999999999999999", "1.0", "1E3", "0x10", "$10", "12a"}) {
        try {
            rt::StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
        }
    }
}

// A long text is quoted by its first characters only, never cut inside one.
TEST(Conversions, QuoteAShortCutTextOfLongInput) {
    const std::string nines(100000, '9');
    const std::string cut = std::string(40, '9') + "\u2026";
    const auto message = [](auto convert, const std::string& text) {
        try {
            convert(text);
        } catch (const rt::Error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message(rt::StrToInt, nines), "'" + cut + "' is not a valid integer value");
    EXPECT_EQ(message(rt::StrToFloat, nines + "x"),
              "'" + cut + "' is not a valid floating point value");
    std::string accents;
    for (int i = 0; i < 50; ++i)
        accents += "\u010d"; // č, two bytes
    EXPECT_EQ(rt::QuotedText(accents), accents.substr(0, 80) + "\u2026");
    EXPECT_EQ(rt::QuotedText(std::string(40, 'x')), std::string(40, 'x'));
    EXPECT_EQ(rt::QuotedText(std::string(41, 'x')), std::string(40, 'x') + "\u2026");
}

TEST(IntToStr, WritesDigitsWithMinus) {
    EXPECT_EQ(rt::IntToStr(0), "0");
    EXPECT_EQ(rt::IntToStr(-5), "-5");
    EXPECT_EQ(rt::IntToStr(10000), "10000");
    EXPECT_EQ(rt::IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Nearest, HalvesGoToTheEvenNeighbour) {
    const std::vector<std::pair<long double, std::int64_t>> cases = {
        {2.5L, 2},
        {3.5L, 4},
        {-2.5L, -2},
        {-3.5L, -4},
        {0.5L, 0},
        {1.5L, 2},
        {2.49L, 2},
        {2.51L, 3},
        {-0.4L, 0},
        {62.0L, 62},
        {-1.5L, -2},
        // Needs all 64 significand bits: a double would already have rounded it.
        {4611686018427387904.5L, 4611686018427387904},
        {4611686018427387905.5L, 4611686018427387906},
    };
    for (const auto& [value, nearest] : cases)
        EXPECT_EQ(rt::Nearest(value), nearest) << static_cast<double>(value);
}

} // namespace
