#include "estimate_pipeline.h"

#include "change_within.h"
#include "correlation.h"
#include "delay_fit.h"
#include "fft_plan.h"
#include "frequency_offset.h"
#include "periodic_peaks.h"
#include "uncertainty.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nalvor_analysis {

namespace {

constexpr int kMaxLength = NALVOR_MAX_ESTIMATE_LENGTH; // as EstTimePhaseGain
constexpr int kMinMeasured = 16;                       // shortest overlap whose coherence can be measured
constexpr int kMinRefined = 256;                       // shortest overlap worth tapering
constexpr double kLowSnrStat = 60.0;                   // wrong peaks are seen below about 15 and never above 60
constexpr double kNearMiss = 0.25;                     // samples the start may be off before misses are near
constexpr double kOffsetSigmas = 5.0;                  // an offset this far from 0 is flagged: noise gives 1 in 10^6
// rad over the samples used: a smaller turn is below what the refinement
// resolves without noise (its floor is 1e-7 to 1e-6 in phase).
constexpr double kLeastOffsetTurn = 1e-5;
// Measured on a filtered capture, an offset v is off by about 4e-4 v (the
// filter's spread turned by it): beyond 20 stds that reaches a tenth of one.
constexpr double kOffsetAgain = 20.0;
constexpr double kOffsetSkip = 3.0; // stds: an offset below is not removed
constexpr double kSkipStds = 10.0;  // stds the first pass may move from the start when the second is skipped
// Without a common signal the highest of the 2n - 1 lags' |r|^2 (in units of
// the noise's mean) exceeds ln(2n) + t with a chance of about e^-t.
constexpr double kNoSignalMargin = 12.0;

// The captures as given, once checked: the estimate reads them in place.
struct SCaptures {
    const Ipp64fc* m_pA;
    const Ipp64fc* m_pB;
    int m_n;
    double m_fEa, m_fEb; // their energies
};

// sum |x[m]|^2, in four sums side by side.
double Energy(const Ipp64fc* a_p, int a_n) {
    double f[4] = {0, 0, 0, 0};
    int m = 0;
    for (; m + 4 <= a_n; m += 4)
        for (int j = 0; j < 4; ++j)
            f[j] += a_p[m + j].re * a_p[m + j].re + a_p[m + j].im * a_p[m + j].im;
    for (; m < a_n; ++m)
        f[0] += a_p[m].re * a_p[m].re + a_p[m].im * a_p[m].im;
    return (f[0] + f[1]) + (f[2] + f[3]);
}

SCaptures Checked(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n) {
    if (a_pA == nullptr || a_pB == nullptr)
        throw CEstimateError("a null pointer was given");
    static const char* const kLength = "the length is below 1 or above NALVOR_MAX_ESTIMATE_LENGTH (8,388,608) samples";
    if (a_n < 1)
        throw CEstimateError(kLength);
    if (a_n > kMaxLength)
        throw CEstimateError(kLength, NALVOR_ERROR_LIMIT);
    const double fEa = Energy(a_pA, a_n), fEb = Energy(a_pB, a_n);
    if (!std::isfinite(fEa) || !std::isfinite(fEb))
        throw CEstimateError("a sample is NaN or infinite, or the energy overflows", NALVOR_ERROR_NO_SIGNAL);
    if (!(fEa > 0) || !(fEb > 0))
        throw CEstimateError("a capture holds only zeros", NALVOR_ERROR_NO_SIGNAL);
    if (a_n < kMinMeasured)
        throw CEstimateError("the captures are shorter than 16 samples", NALVOR_ERROR_NO_SIGNAL);
    return SCaptures{a_pA, a_pB, a_n, fEa, fEb};
}

struct SCore {
    double m_fTime, m_fPhase, m_fGain;
};

SCore CoreEstimate(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n) {
    SCore e{};
    if (EstTimePhaseGain(a_pA, a_pB, a_n, a_n, &e.m_fTime, &e.m_fPhase, &e.m_fGain, 3) != 0)
        throw std::bad_alloc(); // its only failure left for checked arguments
    if (!std::isfinite(e.m_fTime) || !std::isfinite(e.m_fPhase) || !std::isfinite(e.m_fGain))
        throw CEstimateError("EstTimePhaseGain gave no finite estimate", NALVOR_ERROR_NO_SIGNAL);
    return e;
}

// The whole-sample overlap for a delay of a_nShift samples: b[m + k] holds
// a(m - (D - k)).
SOverlap Align(const SCaptures& a_C, long long a_nShift) {
    const int n = a_C.m_n;
    SOverlap o{a_C.m_pA, a_C.m_pB, 0};
    if (std::llabs(a_nShift) >= n)
        return o;
    o.m_nLength = static_cast<int>(n - std::llabs(a_nShift));
    if (a_nShift >= 0)
        o.m_pB += a_nShift;
    else
        o.m_pA -= a_nShift;
    return o;
}

struct SMeasured {
    SPath m_Path;
    SCoherence m_Coherence;
    double m_fEffective;
    SOffset m_Offset;        // not measured (m_bOk false) for the export's values
    double m_fPhaseLag = 0;  // samples from where the phase is reported to where it was measured
    bool m_bUniform = false; // the export's values: stds of an estimate that weighs all bins alike
};

double GainOf(const SSpectrumPair& a_S) { return std::sqrt(a_S.m_fEnergyB / a_S.m_fEnergyA); }

// One pass: the spectra at the path's delay, the gain, the coherence and the
// fit from them; false when the fit fails or leaves the start's sample.
struct SPass {
    const SSpectrumPair* m_pSpectra = nullptr;
    SCoherence m_Coherence;
};

bool Pass(CTaperedSpectra& a_Spectra, double a_fStart, SPath& a_Path, SPass& a_Out) {
    const SSpectrumPair& s = a_Spectra.Take(a_Path.m_fTime);
    a_Path.m_fGain = GainOf(s);
    a_Out.m_pSpectra = &s;
    a_Out.m_Coherence = MeasureCoherence(s, a_Path);
    const SFit fit = FitDelayPhase(s, a_Out.m_Coherence, a_Path.m_fTime);
    if (!fit.m_bOk || std::fabs(fit.m_fTime - a_fStart) > 0.5)
        return false;
    a_Path.m_fTime = fit.m_fTime;
    a_Path.m_fPhase = fit.m_fPhase;
    return true;
}

// Refines delay, phase and gain within the overlap; false when a fit fails.
// The first pass also measures the frequency offset, which the second
// removes from capture 2 about a_fCentre (overlap samples), so that the
// phase is the one at a_fCentre (the second removes what the first's taper
// mismatch left, too). An offset far above its noise is measured again on
// the turned capture, where what the first measurement's filter spread left
// of it is measured without that error, and a third pass removes the sum.
bool Refine(const SOverlap& a_O, SPath a_Start, double a_fCentre, SMeasured& a_Out) {
    SPath path = a_Start;
    CTaperedSpectra spectra(a_O);
    SPass pass;
    if (!Pass(spectra, a_Start.m_fTime, path, pass))
        return false;
    SOffset& offset = a_Out.m_Offset;
    offset = MeasureOffset(spectra, *pass.m_pSpectra, pass.m_Coherence, path);
    if (!offset.m_bOk)
        return false;
    const double fEffective = pass.m_pSpectra->m_fEffective;
    const double fMoved = std::fabs(path.m_fTime - a_Start.m_fTime);
    // The second pass removes the offset and what tapering capture 2 at the
    // start's delay left; with no offset to speak of and the first pass
    // within 10 of its stds of that delay, what is left lies far below the
    // noise (about 2e-3 of the step), and the pass is skipped. The stds at
    // the start's path, where its error counts as noise, are at least those
    // at the first pass's: a move beyond 10 of them needs the second pass
    // without measuring the coherence again to know it.
    bool bSkip = false;
    if (fMoved < kSkipStds * Uncertainty(pass.m_Coherence, fEffective).m_fTime) {
        SCoherence firstCoherence = MeasureCoherence(*pass.m_pSpectra, path);
        const SStd first = Uncertainty(firstCoherence, fEffective);
        const double fStd = std::sqrt(offset.m_fVarPerPhaseVar) * first.m_fPhase;
        bSkip = std::fabs(offset.m_fCycles) < kOffsetSkip * fStd && fMoved < kSkipStds * first.m_fTime;
        if (bSkip)
            pass.m_Coherence = std::move(firstCoherence);
    }
    if (!bSkip) {
        spectra.Rotate(offset.m_fCycles, a_fCentre);
        if (!Pass(spectra, a_Start.m_fTime, path, pass))
            return false;
    }
    // The offset's std from the last pass, at the first pass's path.
    const double fStd =
        std::sqrt(offset.m_fVarPerPhaseVar) * Uncertainty(pass.m_Coherence, pass.m_pSpectra->m_fEffective).m_fPhase;
    if (std::fabs(offset.m_fCycles) > kOffsetAgain * fStd) {
        const SOffset rest = MeasureOffset(spectra, *pass.m_pSpectra, pass.m_Coherence, path);
        if (!rest.m_bOk)
            return false;
        offset.m_fCycles += rest.m_fCycles;
        offset.m_Stretches = rest.m_Stretches; // measured on the capture turned as the last pass turns it
        spectra.Rotate(offset.m_fCycles, a_fCentre);
        if (!Pass(spectra, a_Start.m_fTime, path, pass))
            return false;
    }
    a_Out.m_fPhaseLag = offset.m_fCentre - a_fCentre;
    a_Out.m_Path = path;
    // The last pass's coherence, measured at the path of the pass before:
    // within a std of this one, whose own would differ by a part in 10^3 at
    // most (at the lowest SNR) and cost a fifth of the refinement.
    a_Out.m_Coherence = std::move(pass.m_Coherence);
    a_Out.m_fEffective = pass.m_pSpectra->m_fEffective;
    return true;
}

// Whether the correlation's peak stands above what noise alone reaches.
bool NoCommonSignal(const SPeakChoice& a_Peak, int a_n) {
    return !(a_Peak.m_fPeakPower >= std::log(2.0 * a_n) + kNoSignalMargin);
}

void Fill(const SMeasured& a_M, long long a_nShift, int a_n, int a_nUsed, int a_nFlags, double a_fPeriod,
          NalvorEstimate* a_pOut) {
    const SStd s =
        a_M.m_bUniform ? UniformUncertainty(a_M.m_Coherence, a_n) : Uncertainty(a_M.m_Coherence, a_M.m_fEffective);
    if (!s.m_bInformed)
        throw CEstimateError("no coherent signal was found between the captures", NALVOR_ERROR_NO_SIGNAL);
    NalvorEstimate e{};
    e.time = a_M.m_Path.m_fTime + static_cast<double>(a_nShift);
    e.phase = a_M.m_Path.m_fPhase;
    e.gain = a_M.m_Path.m_fGain;
    e.time_std = s.m_fTime;
    e.phase_std = s.m_fPhase;
    e.gain_std = e.gain * s.m_fLnGain;
    if (a_M.m_Offset.m_bOk) {
        // The line's phase is measured at its centre; moved to where it is
        // reported, it takes the offset's error along.
        const double fVar = a_M.m_Offset.m_fVarPerPhaseVar * s.m_fPhase * s.m_fPhase;
        const double fLag = 6.283185307179586 * a_M.m_fPhaseLag;
        e.freq_offset = a_M.m_Offset.m_fCycles;
        e.freq_offset_std = std::sqrt(fVar);
        e.phase_std = std::sqrt(s.m_fPhase * s.m_fPhase + fLag * fLag * fVar);
        const double fTurn = 6.283185307179586 * std::fabs(e.freq_offset) * a_nUsed;
        if (std::fabs(e.freq_offset) > kOffsetSigmas * e.freq_offset_std && fTurn > kLeastOffsetTurn)
            a_nFlags |= NALVOR_FLAG_FREQ_OFFSET;
        const SChange change = FindChange(a_M.m_Offset.m_Stretches, s.m_fPhase * s.m_fPhase, s.m_fTime * s.m_fTime,
                                          s.m_fLnGain * s.m_fLnGain, a_M.m_Coherence.m_fCoherence);
        e.change_at = NAN;
        if (change.m_bFound) {
            a_nFlags |= NALVOR_FLAG_CHANGE_WITHIN;
            e.change_at = change.m_fAt + static_cast<double>(std::max<long long>(a_nShift, 0));
        }
    } else {
        e.freq_offset = 0.0;
        e.freq_offset_std = NAN;
        e.change_at = NAN;
    }
    e.coherence = a_M.m_Coherence.m_fCoherence;
    e.snr = a_M.m_Coherence.m_fSnr;
    e.snr_stat = a_n * e.snr;
    e.samples_used = a_nUsed;
    e.flags = a_nFlags;
    if (e.snr_stat < kLowSnrStat)
        e.flags |= NALVOR_FLAG_LOW_SNR;
    if (e.flags & NALVOR_FLAG_NO_SIGNAL) // the coherence of independent narrowband noise can look high
        e.flags |= NALVOR_FLAG_LOW_SNR;
    if (a_fPeriod > 0) {
        e.flags |= NALVOR_FLAG_AMBIGUOUS;
        e.period = a_fPeriod;
    }
    if (std::fabs(e.time) > a_n / 8.0)
        e.flags |= NALVOR_FLAG_LARGE_DELAY;
    *a_pOut = e;
}

// The export's values; the coherence is measured on the tapered overlap (the
// export itself uses all n samples, worth n independent ones).
SMeasured MeasureCore(const SOverlap& a_O, const SCore& a_Core, long long a_nShift, int a_n) {
    if (a_O.m_nLength < kMinMeasured)
        throw CEstimateError("the captures overlap by under 16 samples at the estimated delay", NALVOR_ERROR_NO_SIGNAL);
    SMeasured m;
    m.m_Path = SPath{a_Core.m_fTime - static_cast<double>(a_nShift), a_Core.m_fPhase, a_Core.m_fGain};
    CTaperedSpectra spectra(a_O);
    m.m_Coherence = MeasureCoherence(spectra.Take(m.m_Path.m_fTime), m.m_Path);
    m.m_Path.m_fTime = a_Core.m_fTime; // exact, bit for bit, once the shift is added back
    m.m_fEffective = a_n;
    m.m_bUniform = true;
    return m;
}

// A starting point at a lag of the correlation: its delay there, the
// correlation's phase there, and the energy ratio of the overlap.
// The energy of a capture's part in the overlap: the whole less what lies
// outside, when that is the smaller part and leaves no doubt.
double OverlapEnergy(const Ipp64fc* a_pAll, double a_fAll, int a_n, const Ipp64fc* a_pPart, int a_nPart) {
    if (a_nPart > a_n / 2) {
        const int nBefore = static_cast<int>(a_pPart - a_pAll), nAfter = a_n - nBefore - a_nPart;
        const double f = a_fAll - Energy(a_pAll, nBefore) - Energy(a_pPart + a_nPart, nAfter);
        if (f > 0.5 * a_fAll) // else the difference would lose digits
            return f;
    }
    return Energy(a_pPart, a_nPart);
}

SCore StartAt(const SCaptures& a_C, const CCorrelation& a_R, double a_fLag) {
    const SOverlap o = Align(a_C, std::llround(a_fLag));
    const double fEa = OverlapEnergy(a_C.m_pA, a_C.m_fEa, a_C.m_n, o.m_pA, o.m_nLength);
    const double fEb = OverlapEnergy(a_C.m_pB, a_C.m_fEb, a_C.m_n, o.m_pB, o.m_nLength);
    if (!(fEa > 0) || !(fEb > 0))
        throw CEstimateError("the captures hold only zeros where they overlap at the delay taken");
    return SCore{a_fLag, std::arg(a_R.At(a_fLag)), std::sqrt(fEb / fEa)};
}

// The export's values with its own stds, the peak search beside them.
void EstimateCore(const SCaptures& a_C, NalvorEstimate* a_pOut) {
    const SCore core = CoreEstimate(a_C.m_pA, a_C.m_pB, a_C.m_n);
    const SPeakChoice peak = ChoosePeak(CCorrelation(a_C.m_pA, a_C.m_pB, a_C.m_n), core.m_fTime);
    const int nSignal = NoCommonSignal(peak, a_C.m_n) ? NALVOR_FLAG_NO_SIGNAL : 0;
    const long long nShift = std::llround(core.m_fTime);
    Fill(MeasureCore(Align(a_C, nShift), core, nShift, a_C.m_n), 0, a_C.m_n, a_C.m_n, nSignal,
         peak.m_bAmbiguous ? peak.m_fPeriod : 0.0, a_pOut);
}

// Where the refinement starts: the correlation's highest peak, or the
// near-equal one with the largest overlap (m_bMoved).
struct SStart {
    SCore m_Core;
    SPeakChoice m_Peak;
    bool m_bMoved;
};

// The correlation is dropped before the refinement, which never holds both.
SStart FindStart(const SCaptures& a_C) {
    const CCorrelation r(a_C.m_pA, a_C.m_pB, a_C.m_n);
    const double fStrongest = r.Strongest();
    SStart s{SCore{}, ChoosePeak(r, fStrongest), false};
    s.m_bMoved = s.m_Peak.m_bAmbiguous && std::fabs(s.m_Peak.m_fLag - fStrongest) > 1;
    s.m_Core = StartAt(a_C, r, s.m_bMoved ? s.m_Peak.m_fLag : fStrongest);
    return s;
}

// The export is asked only when the refinement cannot be made or does not
// converge.
void EstimateRefined(const SCaptures& a_C, NalvorEstimate* a_pOut) {
    const int n = a_C.m_n;
    const SStart s = FindStart(a_C);
    const SCore& start = s.m_Core;
    const double fPeriod = s.m_Peak.m_bAmbiguous ? s.m_Peak.m_fPeriod : 0.0;
    const int nSignal = NoCommonSignal(s.m_Peak, n) ? NALVOR_FLAG_NO_SIGNAL : 0;
    long long nShift = std::llround(start.m_fTime);
    SOverlap overlap = Align(a_C, nShift);
    int nFlags = NALVOR_FLAG_FALLBACK | nSignal;
    if (overlap.m_nLength >= kMinRefined) {
        SMeasured m;
        const SPath from{start.m_fTime - static_cast<double>(nShift), start.m_fPhase, start.m_fGain};
        // Capture 2's centre, in samples of its part of the overlap.
        const double fCentre = 0.5 * (n - 1) - static_cast<double>(std::max<long long>(nShift, 0));
        if (Refine(overlap, from, fCentre, m)) {
            // How far the start was off tells how near its misses are: the
            // refinement reaches only starts within half a sample.
            const bool bNearMiss = std::fabs(m.m_Path.m_fTime - from.m_fTime) > kNearMiss;
            return Fill(m, nShift, n, overlap.m_nLength, (bNearMiss ? NALVOR_FLAG_LOW_SNR : 0) | nSignal, fPeriod,
                        a_pOut);
        }
        // A refinement of long enough captures that did not converge started
        // from a delay missed by half a sample or more: the wrong-peak case
        // the flag stands for.
        nFlags |= NALVOR_FLAG_LOW_SNR;
    }
    // The near-equal peak taken keeps its own values; otherwise the export's.
    SCore fallback = start;
    if (!s.m_bMoved) {
        fallback = CoreEstimate(a_C.m_pA, a_C.m_pB, n);
        nShift = std::llround(fallback.m_fTime);
        overlap = Align(a_C, nShift);
    }
    Fill(MeasureCore(overlap, fallback, nShift, n), 0, n, n, nFlags, fPeriod, a_pOut);
}

} // namespace

void Estimate(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod, NalvorEstimate* a_pOut) {
    if (a_pOut == nullptr)
        throw CEstimateError("a null pointer was given");
    const SCaptures caps = Checked(a_pA, a_pB, a_n);
    if (a_eMethod == EMethod::kCore)
        return EstimateCore(caps, a_pOut);
    EstimateRefined(caps, a_pOut);
}

} // namespace nalvor_analysis
