#include "refined_study.h"

#include "band_signal.h"
#include "cramer_rao.h"
#include "monte_carlo.h"
#include "nalvor_analysis.h"
#include "nalvor_pi.h"

#include <algorithm>
#include <cmath>

namespace nvacc {

namespace {

constexpr double kPi = NALVOR_PI;
constexpr int kMethods = 2;
const char* const kMethodName[kMethods] = {"core", "refined"};
constexpr int kCases = 2; // 0: noise on both captures, 1: clean reference
const char* const kCaseName[kCases] = {"noisy", "clean"};
constexpr double kOutlier = 0.5;

// Errors and reported stds of every trial at one point; NaN where it failed.
struct SRuns {
    std::vector<double> m_Delay, m_Phase, m_LnGain, m_DelayStd, m_PhaseStd, m_LnGainStd;
    std::vector<int> m_Flags;
    explicit SRuns(std::size_t a_n = 0)
        : m_Delay(a_n, NAN), m_Phase(a_n, NAN), m_LnGain(a_n, NAN), m_DelayStd(a_n, NAN), m_PhaseStd(a_n, NAN),
          m_LnGainStd(a_n, NAN), m_Flags(a_n, -1) {}
};

std::vector<Ipp64fc> ToIpp(const std::vector<cd>& a_X) {
    std::vector<Ipp64fc> v(a_X.size());
    for (std::size_t i = 0; i < a_X.size(); ++i)
        v[i] = Ipp64fc{a_X[i].real(), a_X[i].imag()};
    return v;
}

struct STruth {
    double m_fDelay, m_fPhase, m_fGain;
};

void Record(SRuns& a_R, std::size_t a_t, const NalvorEstimate& a_E, const STruth& a_T) {
    a_R.m_Delay[a_t] = a_E.time - a_T.m_fDelay;
    a_R.m_Phase[a_t] = WrapPhase(a_E.phase - a_T.m_fPhase);
    a_R.m_LnGain[a_t] = std::log(a_E.gain / a_T.m_fGain);
    a_R.m_DelayStd[a_t] = a_E.time_std;
    a_R.m_PhaseStd[a_t] = a_E.phase_std;
    a_R.m_LnGainStd[a_t] = a_E.gain_std / a_E.gain;
    a_R.m_Flags[a_t] = a_E.flags;
}

// Both methods on one noisy pair; a_pOut[method].
void EstimatePair(const std::vector<cd>& a_A, const std::vector<cd>& a_B, const STruth& a_T, std::size_t a_t,
                  SRuns* a_pOut) {
    const std::vector<Ipp64fc> a = ToIpp(a_A), b = ToIpp(a_B);
    const int n = static_cast<int>(a.size());
    NalvorEstimate e{};
    if (NalvorEstimateCore(a.data(), b.data(), n, &e) == 0)
        Record(a_pOut[0], a_t, e, a_T);
    if (NalvorEstimateRefined(a.data(), b.data(), n, &e) == 0)
        Record(a_pOut[1], a_t, e, a_T);
}

double Median(std::vector<double> a_X) {
    a_X.erase(std::remove_if(a_X.begin(), a_X.end(), [](double f) { return !std::isfinite(f); }), a_X.end());
    if (a_X.empty())
        return NAN;
    std::nth_element(a_X.begin(), a_X.begin() + a_X.size() / 2, a_X.end());
    return a_X[a_X.size() / 2];
}

double FlagShare(const std::vector<int>& a_Flags, int a_nBit) {
    int nDone = 0, nSet = 0;
    for (int f : a_Flags)
        if (f >= 0) {
            ++nDone;
            nSet += (f & a_nBit) != 0;
        }
    return nDone ? static_cast<double>(nSet) / nDone : NAN;
}

void Header(std::FILE* a_pCsv) {
    std::fprintf(a_pCsv, "method,band,n,reference,max_delay,snr_db,trials,failed,fallback_frac,low_snr_frac,"
                         "outlier_frac,delay_bias,delay_std,delay_crb,delay_ratio,delay_reported,delay_calib,"
                         "phase_bias,phase_std,phase_crb,phase_ratio,phase_reported,phase_calib,"
                         "lngain_bias,lngain_std,lngain_crb,lngain_ratio,lngain_reported,lngain_calib\n");
}

struct SPoint {
    double m_fBand;
    int m_n;
    int m_nCase;
    double m_fMaxDelay, m_fSnrDb;
};

void Row(std::FILE* a_pCsv, int a_nMethod, const SPoint& a_P, const SRuns& a_R) {
    const double fInv = std::pow(10.0, -a_P.m_fSnrDb / 10.0);
    const SBounds crb = CramerRao(a_P.m_n, a_P.m_fBand, a_P.m_nCase == 0 ? fInv : 0.0, fInv);
    const SSummary d = Summarise(a_R.m_Delay), p = Summarise(a_R.m_Phase), g = Summarise(a_R.m_LnGain);
    int nOut = 0;
    for (double f : a_R.m_Delay)
        nOut += std::isfinite(f) && std::fabs(f) > kOutlier;
    const int nTrials = static_cast<int>(a_R.m_Delay.size());
    const double fDc = std::sqrt(crb.m_fDelayVar), fPc = std::sqrt(crb.m_fPhaseVar);
    const double fGc = std::sqrt(crb.m_fLnGainVar);
    const double fDr = Median(a_R.m_DelayStd), fPr = Median(a_R.m_PhaseStd), fGr = Median(a_R.m_LnGainStd);
    std::fprintf(a_pCsv,
                 "%s,%g,%d,%s,%g,%g,%d,%d,%.4g,%.4g,%.4g,%.6g,%.6g,%.6g,%.4g,%.6g,%.4g,%.6g,%.6g,%.6g,%.4g,%.6g,%.4g,"
                 "%.6g,%.6g,%.6g,%.4g,%.6g,%.4g\n",
                 kMethodName[a_nMethod], a_P.m_fBand, a_P.m_n, kCaseName[a_P.m_nCase], a_P.m_fMaxDelay, a_P.m_fSnrDb,
                 nTrials, nTrials - d.m_nCount, FlagShare(a_R.m_Flags, NALVOR_FLAG_FALLBACK),
                 FlagShare(a_R.m_Flags, NALVOR_FLAG_LOW_SNR), d.m_nCount ? static_cast<double>(nOut) / d.m_nCount : NAN,
                 d.m_fMean, d.m_fStd, fDc, d.m_fStd / fDc, fDr, fDr / d.m_fStd, p.m_fMean, p.m_fStd, fPc,
                 p.m_fStd / fPc, fPr, fPr / p.m_fStd, g.m_fMean, g.m_fStd, fGc, g.m_fStd / fGc, fGr, fGr / g.m_fStd);
}

struct SPair {
    std::vector<cd> m_A, m_B;
    STruth m_Truth;
};

SPair RandomPair(const CRefFft& a_Fft, double a_fBand, std::size_t a_n, double a_fMaxDelay, CRng& a_Rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const STruth t{a_fMaxDelay * u(a_Rng), kPi * u(a_Rng), std::exp(0.5 * u(a_Rng))};
    const std::vector<cd> spectrum = MakeBandSpectrum(a_Fft, a_fBand, a_Rng);
    const std::size_t nStart = (a_Fft.Length() - a_n) / 2;
    return SPair{DelayedCrop(a_Fft, spectrum, 0.0, cd(1, 0), nStart, a_n),
                 DelayedCrop(a_Fft, spectrum, t.m_fDelay, std::polar(t.m_fGain, t.m_fPhase), nStart, a_n), t};
}

void RunPoint(const SRefinedPlan& a_Plan, const CRefFft& a_Fft, int a_n, std::size_t a_nTrials, double a_fBand,
              double a_fMaxDelay, std::FILE* a_pCsv) {
    const std::size_t nSnr = a_Plan.m_SnrDb.size();
    // runs[(case * nSnr + snr) * kMethods + method]
    std::vector<SRuns> runs(kCases * nSnr * kMethods, SRuns(a_nTrials));
    const std::uint64_t nKey = static_cast<std::uint64_t>(a_n) * 1024 + static_cast<std::uint64_t>(a_fBand * 100) * 4 +
                               static_cast<std::uint64_t>(a_fMaxDelay);
    ParallelFor(a_nTrials, a_Plan.m_nThreads, [&](std::size_t t) {
        CRng rng = MakeRng(a_Plan.m_nSeed, 4, nKey, t);
        const SPair pair = RandomPair(a_Fft, a_fBand, static_cast<std::size_t>(a_n), a_fMaxDelay, rng);
        for (int c = 0; c < kCases; ++c)
            for (std::size_t s = 0; s < nSnr; ++s) {
                const double fInv = std::pow(10.0, -a_Plan.m_SnrDb[s] / 10.0);
                std::vector<cd> a = pair.m_A, b = pair.m_B;
                if (c == 0)
                    AddNoise(a, fInv, rng);
                AddNoise(b, fInv * pair.m_Truth.m_fGain * pair.m_Truth.m_fGain, rng);
                EstimatePair(a, b, pair.m_Truth, t, &runs[(c * nSnr + s) * kMethods]);
            }
    });
    for (int m = 0; m < kMethods; ++m)
        for (int c = 0; c < kCases; ++c)
            for (std::size_t s = 0; s < nSnr; ++s)
                Row(a_pCsv, m, SPoint{a_fBand, a_n, c, a_fMaxDelay, a_Plan.m_SnrDb[s]},
                    runs[(c * nSnr + s) * kMethods + m]);
    std::fflush(a_pCsv);
}

} // namespace

void RunRefinedTable(const SRefinedPlan& a_Plan, std::FILE* a_pCsv) {
    Header(a_pCsv);
    for (std::size_t iL = 0; iL < a_Plan.m_Lengths.size(); ++iL) {
        const int n = a_Plan.m_Lengths[iL];
        const CRefFft fft(2 * static_cast<std::size_t>(n));
        for (double fBand : a_Plan.m_Bands)
            for (double fMax : a_Plan.m_MaxDelays)
                RunPoint(a_Plan, fft, n, static_cast<std::size_t>(a_Plan.m_Trials[iL]), fBand, fMax, a_pCsv);
    }
}

void RunRefinedEdgeTable(const SRefinedPlan& a_Plan, std::FILE* a_pCsv) {
    const std::vector<double> delays{0.25, 0.5, 1.25, 4.5, 16.25, 20};
    constexpr std::size_t kTrials = 8;
    std::fprintf(a_pCsv, "method,band,n,delay,trials,delay_rms,phase_rms,lngain_rms\n");
    for (int n : a_Plan.m_Lengths) {
        const CRefFft fft(2 * static_cast<std::size_t>(n));
        for (double fBand : a_Plan.m_Bands) {
            std::vector<SRuns> runs(delays.size() * kMethods, SRuns(kTrials));
            ParallelFor(kTrials, a_Plan.m_nThreads, [&](std::size_t t) {
                CRng rng = MakeRng(a_Plan.m_nSeed, 5, static_cast<std::uint64_t>(n) * 1024 + fBand * 100, t);
                std::uniform_real_distribution<double> u(-1.0, 1.0);
                const double fPhi = kPi * u(rng), fG = std::exp(0.5 * u(rng));
                const std::vector<cd> spectrum = MakeBandSpectrum(fft, fBand, rng);
                const std::size_t nStart = (fft.Length() - static_cast<std::size_t>(n)) / 2;
                const std::vector<cd> a = DelayedCrop(fft, spectrum, 0.0, cd(1, 0), nStart, n);
                for (std::size_t k = 0; k < delays.size(); ++k) {
                    const std::vector<cd> b = DelayedCrop(fft, spectrum, delays[k], std::polar(fG, fPhi), nStart, n);
                    EstimatePair(a, b, STruth{delays[k], fPhi, fG}, t, &runs[k * kMethods]);
                }
            });
            for (int m = 0; m < kMethods; ++m)
                for (std::size_t k = 0; k < delays.size(); ++k) {
                    const SRuns& r = runs[k * kMethods + m];
                    std::fprintf(a_pCsv, "%s,%g,%d,%g,%d,%.6g,%.6g,%.6g\n", kMethodName[m], fBand, n, delays[k],
                                 Summarise(r.m_Delay).m_nCount, Summarise(r.m_Delay).m_fRms,
                                 Summarise(r.m_Phase).m_fRms, Summarise(r.m_LnGain).m_fRms);
                }
            std::fflush(a_pCsv);
        }
    }
}

} // namespace nvacc
