// Near-equal peaks of the cross-correlation: a signal that repeats within the
// captures (a repeated preamble, a comb of tones at multiples of one
// frequency) correlates as well at the delay plus or minus its period as at
// the delay itself, and noise decides which peak is the highest. The data
// cannot tell those delays apart; the one with the largest overlap (the
// smallest |delay|) is taken, and the estimate is flagged with the period.
#ifndef NALVOR_ANALYSIS_PERIODIC_PEAKS_H
#define NALVOR_ANALYSIS_PERIODIC_PEAKS_H

#include "correlation.h"

namespace nalvor_analysis {

struct SPeakChoice {
    bool m_bAmbiguous = false; // the rest is set only when true
    long long m_nLag = 0;      // whole-sample lag of the peak taken
    double m_fLag = 0;         // the same, measured between lags
    double m_fPeriod = 0;      // samples from it to the nearest other such peak
    double m_fPhase = 0;       // of the correlation there, rad
    // |r|^2 at the export's delay over its mean between independent captures
    // of the same power spectra: an exponential variable of mean 1 at each
    // lag without a common signal.
    double m_fPeakPower = 0;
};

// Peaks of r(l) = sum_m b[m] conj(a[m - l]) near-equal to the one at the
// export's delay a_fCoreTime: at least half its height and well above what
// noise alone reaches, per sample of overlap within kNearEqual of it, each
// separated from it by a dip below half its own height. Throws
// std::bad_alloc.
SPeakChoice ChoosePeak(const CCorrelation& a_R, double a_fCoreTime);

} // namespace nalvor_analysis

#endif
