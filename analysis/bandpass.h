// The response of one channel against the reference across the band, and
// the equaliser that removes it: the steps behind the C interface.
#ifndef NALVOR_ANALYSIS_BANDPASS_H
#define NALVOR_ANALYSIS_BANDPASS_H

#include "nalvor_analysis.h"

#include <vector>

namespace nalvor_analysis {

// Throw CEstimateError or std::bad_alloc; outputs are written only on success.
void EstimateBandpass(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, int a_nSubbands, NalvorBandpass* a_pOut,
                      NalvorSubband* a_pBands);
int EqualiserHalfLength(int a_nSubbands); // -1 for a count out of range
void DesignEqualiser(const NalvorBandpass* a_pSummary, const NalvorSubband* a_pBands, int a_nSubbands, Ipp64fc* a_pTaps,
                     NalvorEqualiserError* a_pError);
void Equalise(const Ipp64fc* a_pTaps, int a_nHalf, const Ipp64fc* a_pIn, int a_n, Ipp64fc* a_pOut);

// Weighted least-squares polynomial of degree a_nDegree through (x, y) with
// weights w, coefficients of x^0 .. x^degree into a_pCoeffs (the rest of
// the NALVOR_BANDPASS_FIT_DEGREE + 1 set to 0); returns the reduced
// chi-square (NaN without degrees of freedom).
double FitPolynomial(const std::vector<double>& a_X, const std::vector<double>& a_Y, const std::vector<double>& a_W,
                     int a_nDegree, double* a_pCoeffs);
double Polynomial(const double* a_pCoeffs, double a_fX);

// Equivalent independent averages of a sum over a_nSegments Hann-windowed
// segments of a_nLength samples at half overlap and a_nBins neighbouring
// bins: (count)^2 over the sum of the squared correlations of its terms.
double IndependentAverages(int a_nLength, int a_nSegments, int a_nBins);

} // namespace nalvor_analysis

#endif
