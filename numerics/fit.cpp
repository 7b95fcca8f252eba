#include "numerics/fourier.h"

// Every expression is evaluated in extended precision (long double, x87) and
// rounded to double when it is stored. Both steps are written out: plain
// double arithmetic on x86-64 is SSE double, which rounds differently.

namespace Fourier {

double FitX[1025];
double FitY[1025];
Matrix9 NormalMatrix;
Vector9 NormalRhs;
Vector9 FitCoef;

namespace {

using ext = long double;

inline double Store(ext v) {
    return static_cast<double>(v);
}

} // namespace

double PowN(std::uint8_t k, double x) {
    double r = 1.0;
    for (int i = 0; i < k; ++i)
        r = Store(static_cast<ext>(r) * static_cast<ext>(x));
    return r;
}

double SumX() {
    double acc = 0.0;
    for (int j = 1; j <= kFitPoints; ++j)
        acc = Store(static_cast<ext>(acc) + FitX[j]);
    return acc;
}

double SumY() {
    double acc = 0.0;
    for (int j = 1; j <= kFitPoints; ++j)
        acc = Store(static_cast<ext>(acc) + FitY[j]);
    return acc;
}

double SumXPow(std::uint8_t k) {
    double acc = 0.0;
    for (int j = 1; j <= kFitPoints; ++j)
        acc = Store(static_cast<ext>(acc) + PowN(k, FitX[j]));
    return acc;
}

double SumXPowY(std::uint8_t k) {
    double acc = 0.0;
    for (int j = 1; j <= kFitPoints; ++j) {
        const ext term = static_cast<ext>(PowN(k, FitX[j])) * static_cast<ext>(FitY[j]);
        acc = Store(static_cast<ext>(acc) + term);
    }
    return acc;
}

void FitSetup(Matrix9& M, Vector9& rhs) {
    FitSetup(FitX, FitY, M, rhs);
}

void FitSetup(const double* x, const double* y, Matrix9& M, Vector9& rhs) {
    // Each power sum is the same value whichever entry asks for it, so every
    // S_k and T_k is formed once, from one table of powers. PowN(k, x) is
    // PowN(k - 1, x) times x rounded to double, which is how the table grows,
    // so the sums are bit for bit those of SumXPow and SumXPowY.
    static double powers[17][kFitPoints + 1];
    for (int j = 1; j <= kFitPoints; ++j) {
        powers[0][j] = 1.0;
        for (int k = 1; k <= 16; ++k)
            powers[k][j] = Store(static_cast<ext>(powers[k - 1][j]) * static_cast<ext>(x[j]));
    }
    double S[17];
    S[0] = 125.0;
    // S_1 and the first right-hand side as SumX and SumY form them.
    S[1] = 0.0;
    for (int j = 1; j <= kFitPoints; ++j)
        S[1] = Store(static_cast<ext>(S[1]) + x[j]);
    for (int k = 2; k <= 16; ++k) {
        double acc = 0.0;
        for (int j = 1; j <= kFitPoints; ++j)
            acc = Store(static_cast<ext>(acc) + powers[k][j]);
        S[k] = acc;
    }
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c)
            M[r][c] = S[r + c];
    rhs[0] = 0.0;
    for (int j = 1; j <= kFitPoints; ++j)
        rhs[0] = Store(static_cast<ext>(rhs[0]) + y[j]);
    for (int k = 1; k <= 8; ++k) {
        double acc = 0.0;
        for (int j = 1; j <= kFitPoints; ++j) {
            const ext term = static_cast<ext>(powers[k][j]) * static_cast<ext>(y[j]);
            acc = Store(static_cast<ext>(acc) + term);
        }
        rhs[k] = acc;
    }
}

void GaussSolve(std::uint8_t n, const Matrix9& Ain, Vector9& b, Vector9& x) {
    Matrix9 A;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            A[r][c] = Ain[r][c];

    for (int k = 0; k < n; ++k) {
        b[k] = Store(static_cast<ext>(b[k]) / static_cast<ext>(A[k][k]));
        for (int j = k + 1; j < n; ++j)
            A[k][j] = Store(static_cast<ext>(A[k][j]) / static_cast<ext>(A[k][k]));
        A[k][k] = 1.0;
        for (int i = k + 1; i < n; ++i) {
            const double f = A[i][k];
            for (int j = k; j < n; ++j)
                A[i][j] = Store(static_cast<ext>(A[i][j]) -
                                static_cast<ext>(f) * static_cast<ext>(A[k][j]));
            b[i] = Store(static_cast<ext>(b[i]) - static_cast<ext>(f) * static_cast<ext>(b[k]));
        }
    }

    x[n - 1] = Store(static_cast<ext>(b[n - 1]) / static_cast<ext>(A[n - 1][n - 1]));
    for (int i = n - 2; i >= 0; --i) {
        double s = 0.0;
        for (int j = i + 1; j < n; ++j)
            s = Store(static_cast<ext>(s) + static_cast<ext>(A[i][j]) * static_cast<ext>(x[j]));
        x[i] = Store(static_cast<ext>(b[i]) - static_cast<ext>(s));
    }
}

} // namespace Fourier
