/*
 * Exercises a polynomial least-squares fit: powers, sums over points 1 to 125, the normal
 * equations and the elimination that solves them. The points sit in the globals FitX and FitY;
 * FitSetup turns them into a matrix and a right-hand side, and GaussSolve turns those into
 * coefficients. The fixture clears the points before each of its tests, because they outlive a
 * test. Many checks demand exact equality, since they fix the places where an extended
 * intermediate is rounded to double.
 */
#include <cmath>
#include <cstring>

#include <random>

#include <gtest/gtest.h>

#include "numerics/fourier.h"

using namespace Fourier;

namespace {

class FitTest : public ::testing::Test {
  protected:
    // Clears all 1025 entries and not just the 125 in use, because one test writes to index 126.
    void SetUp() override {
        for (int j = 0; j <= 1024; ++j) {
            FitX[j] = 0.0;
            FitY[j] = 0.0;
        }
    }
    // Whole numbers from 1 to 125 keep the low power sums exact in double; the ordinates stay zero
    // until the test sets them.
    static void Abscissae() {
        for (int j = 1; j <= 125; ++j)
            FitX[j] = j;
    }
};

// Adds c[k] * x^k in extended precision and rounds once at the end, so the evaluation adds little
// to the fit error being measured. The order is the number of terms, one more than the degree.
double Evaluate(const Vector9& c, int order, double x) {
    long double v = 0;
    for (int k = 0; k < order; ++k)
        v += static_cast<long double>(c[k]) * PowN(k, x);
    return static_cast<double>(v);
}

} // namespace

TEST_F(FitTest, PowN) {
    // Power 0 must be 1 even at x = 0, as the constant term of the fit relies on it.
    EXPECT_EQ(PowN(0, 0.0), 1.0);
    EXPECT_EQ(PowN(0, 3.7), 1.0);
    EXPECT_EQ(PowN(0, -2.0), 1.0);
    EXPECT_EQ(PowN(1, 3.7), 3.7);
    EXPECT_EQ(PowN(1, 0.0), 0.0);
    EXPECT_EQ(PowN(8, 2.0), 256.0);
    EXPECT_EQ(PowN(3, -2.0), -8.0);
    EXPECT_EQ(PowN(255, 1.0), 1.0);
}

TEST_F(FitTest, PowNRoundsTheExtendedProductToDouble) {
    // x*x rounded to extended and then to double differs from the SSE double
    // product in the last bit.
    const double x = 0x1.dbbe900a2fc33p+0;
    EXPECT_EQ(PowN(2, x), 0x1.ba0e5c2ff6b46p+1);
    // Successive multiplications from 1.0, rounded to double after each.
    double r = 1.0;
    // The order of the multiplications decides the last bit, so squaring or a library pow need not
    // give this value.
    for (int i = 0; i < 7; ++i)
        r = static_cast<double>(static_cast<long double>(r) * 1.1);
    EXPECT_EQ(PowN(7, 1.1), r);
}

TEST_F(FitTest, SumsAddInExtendedAndStoreDouble) {
    FitX[1] = 0x1.2694dd89d5e49p+10;
    FitX[2] = 0x1.d9894c05800d1p-10;
    // The exact sum lies just above halfway between two doubles, so a plain double addition would
    // end in a4f. Rounding to 64 bits first lands exactly on the halfway point, and the second
    // rounding then goes to the even neighbour, a4e.
    EXPECT_EQ(SumX(), 0x1.2694fb226aa4ep+10);
    EXPECT_EQ(SumXPow(1), 0x1.2694fb226aa4ep+10);
    FitY[1] = 0x1.2694dd89d5e49p+10;
    FitY[125] = 0x1.d9894c05800d1p-10;
    EXPECT_EQ(SumY(), 0x1.2694fb226aa4ep+10);
    // Points beyond 125 are not read.
    FitX[126] = 1e6;
    FitY[126] = 1e6;
    EXPECT_EQ(SumX(), 0x1.2694fb226aa4ep+10);
    EXPECT_EQ(SumY(), 0x1.2694fb226aa4ep+10);
}

TEST_F(FitTest, SumXPowYDoesNotRoundTheProductToDouble) {
    FitX[1] = 0x1.f42258ca7094p+0;
    FitY[1] = 0x1.fd39d977c239ap+0;
    // One point is nonzero, so the sum is its product alone, carried in extended until the result
    // is stored.
    EXPECT_EQ(SumXPowY(1), 0x1.f16ca785adcb6p+1);
    EXPECT_EQ(SumXPowY(0), FitY[1]);
}

TEST_F(FitTest, SumsOverOneTo125) {
    Abscissae();
    for (int j = 1; j <= 125; ++j)
        FitY[j] = 2;
    // 125*126/2 = 7875, the squares give 125*126*251/6 = 658875 and the cubes 7875 squared =
    // 62015625. All are whole numbers far below 2^53, so equality is exact.
    EXPECT_EQ(SumX(), 7875.0);
    EXPECT_EQ(SumY(), 250.0);
    EXPECT_EQ(SumXPow(0), 125.0);
    EXPECT_EQ(SumXPow(2), 658875.0);
    EXPECT_EQ(SumXPow(3), 62015625.0);
    EXPECT_EQ(SumXPowY(1), 15750.0);
}

TEST_F(FitTest, HankelMatrix) {
    Abscissae();
    for (int j = 1; j <= 125; ++j)
        FitY[j] = 0.5 * j;
    Matrix9 M;
    Vector9 rhs;
    // No sum in this test is negative, so a -1 that survives marks an entry FitSetup did not
    // write.
    for (auto& row : M)
        for (double& v : row)
            v = -1;
    for (double& v : rhs)
        v = -1;
    FitSetup(M, rhs);
    EXPECT_EQ(M[0][0], 125.0);
    EXPECT_EQ(M[0][1], 7875.0);
    EXPECT_EQ(M[1][0], 7875.0);
    EXPECT_EQ(M[0][2], 658875.0);
    EXPECT_EQ(M[1][1], 658875.0);
    EXPECT_EQ(M[2][0], 658875.0);
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) {
            const int k = r + c;
            // An entry depends on r + c alone, with powers from 0 to 16. Power 0 is the count of
            // points, 125.
            const double expected = k == 0 ? 125.0 : k == 1 ? SumX() : SumXPow(k);
            EXPECT_EQ(M[r][c], expected) << r << " " << c;
            // One row down and one column left keeps r + c the same; the condition keeps both
            // indices inside the matrix.
            if (r < 8 && c > 0) {
                EXPECT_EQ(M[r][c], M[r + 1][c - 1]) << r << " " << c;
            }
        }
    }
    EXPECT_EQ(rhs[0], SumY());
    EXPECT_EQ(rhs[0], 3937.5);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(rhs[k], SumXPowY(k)) << k;
}

// Abscissae whose powers round at every step: the normal system must still
// equal the sums formed one entry at a time.
TEST_F(FitTest, NormalSystemEqualsTheSumsBitForBit) {
    // The fixed seed makes a failure repeatable. Negative abscissae let odd powers cancel, which
    // makes the rounding of the sums matter.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-3.7, 5.3);
    for (int j = 1; j <= 125; ++j) {
        FitX[j] = dist(rng);
        FitY[j] = dist(rng) * 100.0;
    }
    Matrix9 M;
    Vector9 rhs;
    FitSetup(M, rhs);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            const int k = r + c;
            const double expected = k == 0   ? 125.0
                                    : k == 1 ? SumX()
                                             : SumXPow(static_cast<std::uint8_t>(k));
            EXPECT_EQ(M[r][c], expected) << r << " " << c;
        }
    EXPECT_EQ(rhs[0], SumY());
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(rhs[k], SumXPowY(static_cast<std::uint8_t>(k))) << k;
}

TEST_F(FitTest, ConstantOrdinatesGiveTheConstant) {
    Abscissae();
    const double C = 123.25;
    for (int j = 1; j <= 125; ++j)
        FitY[j] = C;
    FitSetup(NormalMatrix, NormalRhs);
    Vector9 coef{};
    // Order 8 solves the leading 8 x 8 block, a polynomial of degree 7. Its entries range from 125
    // up to sums of x^14, so the solution is checked within tolerances and not for equality.
    GaussSolve(8, NormalMatrix, NormalRhs, coef);
    EXPECT_NEAR(coef[0], C, 1e-6 * C);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(coef[k], 0.0, 1e-6) << k;
    for (int j = 1; j <= 125; ++j)
        EXPECT_NEAR(Evaluate(coef, 8, j), C, 1e-6) << j;
}

TEST_F(FitTest, StraightLine) {
    Abscissae();
    for (int j = 1; j <= 125; ++j)
        FitY[j] = 2.0 * j + 5.0;
    FitSetup(NormalMatrix, NormalRhs);
    GaussSolve(8, NormalMatrix, NormalRhs, FitCoef);
    EXPECT_NEAR(FitCoef[0], 5.0, 1e-3);
    EXPECT_NEAR(FitCoef[1], 2.0, 1e-3);
    EXPECT_NEAR(Evaluate(FitCoef, 8, 1.0), 7.0, 0.01);
    EXPECT_NEAR(Evaluate(FitCoef, 8, 125.0), 255.0, 0.01);
}

TEST_F(FitTest, GaussSolveLeavesTheMatrixAndTouchesOnlyNEntries) {
    Abscissae();
    for (int j = 1; j <= 125; ++j)
        FitY[j] = std::sin(j * 0.05) * 100.0;
    Matrix9 M;
    Vector9 rhs;
    FitSetup(M, rhs);
    Matrix9 before;
    // The copies must be taken before the solve, because GaussSolve overwrites the right-hand
    // side. A caller may reuse the matrix but has to fill the right-hand side again.
    std::memcpy(before, M, sizeof before);
    Vector9 rhsBefore;
    std::memcpy(rhsBefore, rhs, sizeof rhsBefore);
    Vector9 x;
    // The value 42 marks entries of x that the solve has not written.
    for (double& v : x)
        v = 42.0;
    GaussSolve(6, M, rhs, x);
    EXPECT_EQ(std::memcmp(before, M, sizeof before), 0);
    EXPECT_NE(std::memcmp(rhsBefore, rhs, sizeof rhs), 0);
    for (int k = 6; k < 9; ++k)
        EXPECT_EQ(x[k], 42.0) << k;
    for (int k = 0; k < 6; ++k)
        EXPECT_NE(x[k], 42.0) << k;
    // rhs[6..8] lie outside the order-6 system and are untouched.
    for (int k = 6; k < 9; ++k)
        EXPECT_EQ(rhs[k], rhsBefore[k]) << k;
}

TEST_F(FitTest, OrderOne) {
    Matrix9 A{};
    A[0][0] = 4.0;
    A[0][1] = 99.0;
    A[1][0] = 77.0;
    Vector9 b{};
    b[0] = 10.0;
    b[1] = 5.0;
    Vector9 x{};
    x[1] = -1.0;
    // The 99 and 77 lie outside the order-1 system and must not matter: x[0] = 10 / 4 = 2.5, and
    // b[0] is normalised to the same value.
    GaussSolve(1, A, b, x);
    EXPECT_EQ(x[0], 2.5);
    EXPECT_EQ(x[1], -1.0);
    EXPECT_EQ(b[0], 2.5);
    EXPECT_EQ(b[1], 5.0);
}

TEST_F(FitTest, SmallSystemStepByStep) {
    // 2x + y = 5, x + 3y = 10: x = 1, y = 3, all steps exact.
    Matrix9 A{};
    A[0][0] = 2;
    A[0][1] = 1;
    A[1][0] = 1;
    A[1][1] = 3;
    Vector9 b{};
    b[0] = 5;
    b[1] = 10;
    Vector9 x{};
    // Row 0 becomes (1, 0.5 | 2.5). Taking it once from row 1 leaves (0, 2.5 | 7.5), which
    // normalises to y = 3, and then x = 2.5 - 0.5*3 = 1.
    GaussSolve(2, A, b, x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 3.0);
    // After elimination b holds the normalised right-hand side: 2.5 and 3.
    EXPECT_EQ(b[0], 2.5);
    EXPECT_EQ(b[1], 3.0);
}

TEST_F(FitTest, NoPivoting) {
    // A tiny first pivot is used as it is (no row exchange): the result of the
    // unpivoted elimination, rounded at every step, differs from the exact one.
    Matrix9 A{};
    A[0][0] = 1e-17;
    A[0][1] = 1;
    A[1][0] = 1;
    A[1][1] = 1;
    Vector9 b{};
    b[0] = 1;
    b[1] = 2;
    Vector9 x{};
    // Row 0 becomes about (1, 1e17 | 1e17). In row 1 both 1 - 1e17 and 2 - 1e17 round to -1e17, so
    // y = 1 and x = 1e17 - 1e17 = 0.
    GaussSolve(2, A, b, x);
    // Exact solution is about (1, 1); without pivoting x[0] loses everything.
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[0], 0.0);
}

TEST_F(FitTest, GaussSolveRoundsToDoubleAtEveryStep) {
    // Reference elimination written out with the explicit extended-then-double
    // steps, on a full 9x9 system from the fit.
    Abscissae();
    for (int j = 1; j <= 125; ++j)
        FitY[j] = std::cos(j * 0.11) * 37.0 + j * 0.3;
    FitSetup(NormalMatrix, NormalRhs);
    Matrix9 A;
    std::memcpy(A, NormalMatrix, sizeof A);
    Vector9 b;
    std::memcpy(b, NormalRhs, sizeof b);
    using ext = long double;
    const int n = 9;
    for (int k = 0; k < n; ++k) {
        // The right-hand side and the rest of the row are divided while A[k][k] still holds the
        // pivot; it is set to 1 only afterwards.
        b[k] = static_cast<double>(static_cast<ext>(b[k]) / A[k][k]);
        for (int j = k + 1; j < n; ++j)
            A[k][j] = static_cast<double>(static_cast<ext>(A[k][j]) / A[k][k]);
        A[k][k] = 1.0;
        for (int i = k + 1; i < n; ++i) {
            // The factor is copied first because the inner loop starts at j = k and turns A[i][k]
            // into zero.
            const double f = A[i][k];
            for (int j = k; j < n; ++j)
                A[i][j] =
                    static_cast<double>(static_cast<ext>(A[i][j]) - static_cast<ext>(f) * A[k][j]);
            b[i] = static_cast<double>(static_cast<ext>(b[i]) - static_cast<ext>(f) * b[k]);
        }
    }
    Vector9 xr;
    xr[n - 1] = static_cast<double>(static_cast<ext>(b[n - 1]) / A[n - 1][n - 1]);
    // The products are added up in s, rounded after each, and taken from b[i] once. Subtracting
    // them one by one would round differently and break the exact comparison.
    for (int i = n - 2; i >= 0; --i) {
        double s = 0;
        for (int j = i + 1; j < n; ++j)
            s = static_cast<double>(static_cast<ext>(s) + static_cast<ext>(A[i][j]) * xr[j]);
        xr[i] = static_cast<double>(static_cast<ext>(b[i]) - s);
    }
    Vector9 x{};
    GaussSolve(9, NormalMatrix, NormalRhs, x);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(x[k], xr[k]) << k;
}

// Reads globals without the fixture, so it holds only while no earlier test in the same process
// has written to them.
TEST(FourierState, RecordingStateStartsAtZero) {
    for (int i = 0; i <= 512; ++i)
        EXPECT_EQ(SpectrumSum[i], 0.0);
    EXPECT_EQ(FitValue, 0.0);
    EXPECT_EQ(PrevFitValue, 0.0);
    EXPECT_EQ(sizeof(SpectrumSum) / sizeof(SpectrumSum[0]), 513u);
    EXPECT_EQ(sizeof(FitX) / sizeof(FitX[0]), 1025u);
}
