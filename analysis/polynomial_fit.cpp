// Weighted polynomial least squares for the bandpass's readable fits. The
// frequencies are scaled to [-1, 1] for the solve, which keeps the normal
// equations of a cubic well conditioned, then the coefficients scaled back.
#include "bandpass.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nalvor_analysis {

namespace {

constexpr int kTerms = NALVOR_BANDPASS_FIT_DEGREE + 1;

// Solves the a_n x a_n system in place by elimination with partial pivoting;
// false when it is singular.
bool Solve(double (&a_M)[kTerms][kTerms], double (&a_V)[kTerms], int a_n) {
    for (int c = 0; c < a_n; ++c) {
        int p = c;
        for (int r = c + 1; r < a_n; ++r)
            if (std::fabs(a_M[r][c]) > std::fabs(a_M[p][c]))
                p = r;
        if (!(std::fabs(a_M[p][c]) > 0))
            return false;
        std::swap(a_M[p], a_M[c]);
        std::swap(a_V[p], a_V[c]);
        for (int r = c + 1; r < a_n; ++r) {
            const double f = a_M[r][c] / a_M[c][c];
            for (int k = c; k < a_n; ++k)
                a_M[r][k] -= f * a_M[c][k];
            a_V[r] -= f * a_V[c];
        }
    }
    for (int c = a_n - 1; c >= 0; --c) {
        for (int k = c + 1; k < a_n; ++k)
            a_V[c] -= a_M[c][k] * a_V[k];
        a_V[c] /= a_M[c][c];
    }
    return true;
}

} // namespace

double Polynomial(const double* a_pCoeffs, double a_fX) {
    double v = 0;
    for (int i = kTerms - 1; i >= 0; --i)
        v = v * a_fX + a_pCoeffs[i];
    return v;
}

double FitPolynomial(const std::vector<double>& a_X, const std::vector<double>& a_Y, const std::vector<double>& a_W,
                     int a_nDegree, double* a_pCoeffs) {
    std::fill(a_pCoeffs, a_pCoeffs + kTerms, 0.0);
    const int terms = std::clamp(a_nDegree + 1, 1, kTerms);
    const double wMax = *std::max_element(a_W.begin(), a_W.end());
    double m[kTerms][kTerms] = {}, v[kTerms] = {};
    for (std::size_t i = 0; i < a_X.size(); ++i) {
        const double w = a_W[i] / wMax, x = 2 * a_X[i];
        double pr = 1, pc = 1;
        for (int r = 0; r < terms; ++r, pr *= x) {
            v[r] += w * pr * a_Y[i];
            pc = 1;
            for (int c = 0; c < terms; ++c, pc *= x)
                m[r][c] += w * pr * pc;
        }
    }
    if (!Solve(m, v, terms))
        return NAN;
    for (int i = 0; i < terms; ++i)
        a_pCoeffs[i] = v[i] * std::pow(2.0, i);
    double chi2 = 0;
    for (std::size_t i = 0; i < a_X.size(); ++i) {
        const double r = a_Y[i] - Polynomial(a_pCoeffs, a_X[i]);
        chi2 += a_W[i] * r * r;
    }
    const long dof = static_cast<long>(a_X.size()) - terms;
    return dof > 0 ? chi2 / static_cast<double>(dof) : NAN;
}

} // namespace nalvor_analysis
