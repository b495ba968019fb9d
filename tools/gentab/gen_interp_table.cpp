// Generates siglib/interp_coef_table.cpp, the 64-phase, 24-tap table of
// fractional-delay filters of the polyphase interpolator.
//
// Row p is the least-squares fractional-delay filter for the delay
// D = 11 + p/64: it minimises the mean over |w| <= 0.8*pi of
// |sum c[i] e^(-jwi) - e^(-jwD)|^2 plus 1e-10 * sum c[i]^2. Its normal
// equations are A c = b with A[k][l] = sinc(0.8 (k - l)), A[k][k] = 1 + 1e-10
// and b[k] = sinc(0.8 (k - D)); they are solved in double precision by
// Gaussian elimination with partial pivoting.
//
// Usage: gen_interp_table [output.cpp]   (standard output without argument)
// The output is committed; this program is built only with
// -DNALVOR_BUILD_GENTAB=ON and never at library build time.
#include "nalvor_pi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTaps = 24;
constexpr int kPhases = 64;
constexpr double kBand = 0.8;    // pass band as a fraction of Nyquist
constexpr double kRidge = 1e-10; // added to the diagonal
constexpr double kCentre = 11.0; // delay of row 0
constexpr double kPi = NALVOR_PI;

// The table is solved in double; long double serves only to measure how far
// the double solve is from the exact solution.
template <class T> T Sinc(T a_fX) {
    if (a_fX == 0)
        return 1;
    const T fPi = static_cast<T>(3.14159265358979323846264338327950288L);
    return std::sin(fPi * a_fX) / (fPi * a_fX);
}

// Solves a_A x = a_B (n x n, row-major) in place; the solution is left in a_B.
template <class T> void Solve(std::vector<T>& a_A, std::vector<T>& a_B, int a_nN) {
    for (int col = 0; col < a_nN; ++col) {
        int nPivot = col;
        for (int r = col + 1; r < a_nN; ++r)
            if (std::fabs(a_A[r * a_nN + col]) > std::fabs(a_A[nPivot * a_nN + col]))
                nPivot = r;
        if (nPivot != col) {
            for (int c = 0; c < a_nN; ++c)
                std::swap(a_A[col * a_nN + c], a_A[nPivot * a_nN + c]);
            std::swap(a_B[col], a_B[nPivot]);
        }
        for (int r = col + 1; r < a_nN; ++r) {
            const T fFactor = a_A[r * a_nN + col] / a_A[col * a_nN + col];
            for (int c = col; c < a_nN; ++c)
                a_A[r * a_nN + c] -= fFactor * a_A[col * a_nN + c];
            a_B[r] -= fFactor * a_B[col];
        }
    }
    for (int r = a_nN - 1; r >= 0; --r) {
        T fSum = a_B[r];
        for (int c = r + 1; c < a_nN; ++c)
            fSum -= a_A[r * a_nN + c] * a_B[c];
        a_B[r] = fSum / a_A[r * a_nN + r];
    }
}

template <class T> std::vector<T> DesignRow(int a_nPhase) {
    const T fDelay = static_cast<T>(kCentre) + static_cast<T>(a_nPhase) / kPhases;
    const T fBand = static_cast<T>(kBand);
    std::vector<T> a(kTaps * kTaps), b(kTaps);
    for (int k = 0; k < kTaps; ++k) {
        for (int l = 0; l < kTaps; ++l)
            a[k * kTaps + l] = k == l ? 1 + static_cast<T>(kRidge) : Sinc<T>(fBand * (k - l));
        b[k] = Sinc<T>(fBand * (k - fDelay));
    }
    Solve(a, b, kTaps);
    return b;
}

// Largest difference between the double table and a long double solve.
double SolveError(const std::vector<std::vector<double>>& a_Rows) {
    double fWorst = 0.0;
    for (int p = 0; p < kPhases; ++p) {
        const std::vector<long double> exact = DesignRow<long double>(p);
        for (int i = 0; i < kTaps; ++i)
            fWorst = std::max(fWorst, static_cast<double>(std::fabs(exact[i] - a_Rows[p][i])));
    }
    return fWorst;
}

// Worst error of the row's frequency response against the ideal delay over
// the pass band, relative to 1, sampled on a fine grid.
double BandError(const std::vector<double>& a_Row, double a_fDelay) {
    double fWorst = 0.0;
    const int nGrid = 2000;
    for (int g = 0; g <= nGrid; ++g) {
        const double w = kBand * kPi * g / nGrid;
        double fRe = 0.0, fIm = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            fRe += a_Row[i] * std::cos(w * (i - a_fDelay));
            fIm -= a_Row[i] * std::sin(w * (i - a_fDelay));
        }
        fWorst = std::max(fWorst, std::hypot(fRe - 1.0, fIm));
    }
    return fWorst;
}

struct Properties {
    double m_fSymmetry = 0.0, m_fMin = 1e300, m_fMax = -1e300, m_fWorstBand = 0.0;
    double m_fSum0 = 0.0, m_fSum32 = 0.0, m_fAlt0 = 0.0, m_fAlt63 = 0.0;
    int m_nWorstBandRow = 0;
};

Properties Measure(const std::vector<std::vector<double>>& a_Rows) {
    Properties pr;
    for (int p = 0; p < kPhases; ++p) {
        const std::vector<double>& row = a_Rows[p];
        const std::vector<double>& mirror = a_Rows[(kPhases - p) % kPhases];
        for (int i = 0; i < kTaps; ++i) {
            pr.m_fMin = std::min(pr.m_fMin, row[i]);
            pr.m_fMax = std::max(pr.m_fMax, row[i]);
            if (p != 0)
                pr.m_fSymmetry = std::max(pr.m_fSymmetry, std::fabs(row[i] - mirror[kTaps - 1 - i]));
        }
        const double fBand = BandError(row, kCentre + p / static_cast<double>(kPhases));
        if (fBand > pr.m_fWorstBand) {
            pr.m_fWorstBand = fBand;
            pr.m_nWorstBandRow = p;
        }
    }
    for (int i = 0; i < kTaps; ++i) {
        const double fSign = i % 2 == 0 ? 1.0 : -1.0;
        pr.m_fSum0 += a_Rows[0][i];
        pr.m_fSum32 += a_Rows[32][i];
        pr.m_fAlt0 += fSign * a_Rows[0][i];
        pr.m_fAlt63 += fSign * a_Rows[63][i];
    }
    return pr;
}

void Write(std::FILE* a_pOut, const std::vector<std::vector<double>>& a_Rows) {
    const Properties pr = Measure(a_Rows);
    std::fprintf(a_pOut,
                 "// Interpolation coefficient table of the polyphase interpolator: 64 phases of\n"
                 "// 24-tap fractional-delay filters. Row p interpolates a window of 24 samples\n"
                 "// at the position 11 + p/64.\n"
                 "//\n"
                 "// GENERATED by tools/gentab/gen_interp_table.cpp; do not edit by hand.\n"
                 "// Design: least squares against the ideal delay over |w| <= 0.8*pi (band 0.8\n"
                 "// of Nyquist), 24 taps, 64 phases, 1e-10 added to the diagonal of the normal\n"
                 "// equations, solved in double precision by Gaussian elimination with partial\n"
                 "// pivoting.\n"
                 "//\n"
                 "// Measured on this table:\n"
                 "//   row 64-p against row p reversed, row 32 against itself: %.2g at most\n"
                 "//   row sums: row 0 is 1 %+.2g, row 32 is 1 %+.3g\n"
                 "//   alternating sums: row 0 %.10f, row 63 %.6f\n"
                 "//   entries from %.17g to %.17g\n"
                 "//   worst pass-band error |H(w) - e^(-jwD)|: %.3g (%.1f dB), row %d\n"
                 "//   largest difference from a long double solve: %.2g\n",
                 pr.m_fSymmetry, pr.m_fSum0 - 1.0, pr.m_fSum32 - 1.0, pr.m_fAlt0, pr.m_fAlt63, pr.m_fMin, pr.m_fMax,
                 pr.m_fWorstBand, 20.0 * std::log10(pr.m_fWorstBand), pr.m_nWorstBandRow, SolveError(a_Rows));
    std::fprintf(a_pOut, "#include \"interp_coef_table.h\"\n\n"
                         "namespace VexSigLib {\n\n"
                         "// clang-format off\n"
                         "static const double kInterpCoefs[64][24] = {\n");
    for (int p = 0; p < kPhases; ++p) {
        std::fprintf(a_pOut, "    // row %d: delay 11 + %d/64\n    {", p, p);
        for (int i = 0; i < kTaps; ++i)
            std::fprintf(a_pOut, "%s%.17g,", i % 4 == 0 ? "\n        " : " ", a_Rows[p][i]);
        std::fprintf(a_pOut, "\n    },\n");
    }
    std::fprintf(a_pOut, "};\n"
                         "// clang-format on\n\n"
                         "static_assert(sizeof(kInterpCoefs) == sizeof(double) * kInterpPhases * kInterpTaps,\n"
                         "              \"the table holds kInterpPhases rows of kInterpTaps taps\");\n\n"
                         "const double* InterpCoefTable() { return &kInterpCoefs[0][0]; }\n\n"
                         "} // namespace VexSigLib\n");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<double>> rows;
    for (int p = 0; p < kPhases; ++p)
        rows.push_back(DesignRow<double>(p));
    std::FILE* pOut = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (pOut == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    Write(pOut, rows);
    return pOut == stdout || std::fclose(pOut) == 0 ? 0 : 1;
}
