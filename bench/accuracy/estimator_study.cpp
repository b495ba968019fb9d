#include "estimator_study.h"

#include "band_signal.h"
#include "cramer_rao.h"
#include "estimators.h"
#include "monte_carlo.h"
#include "nalvor_pi.h"

#include <cmath>
#include <memory>

namespace nvacc {

namespace {

constexpr double kPi = NALVOR_PI;
constexpr int kEstimators = 2;
const char* const kEstimatorName[kEstimators] = {"nalvor", "xcorr_parabolic"};
constexpr int kCases = 2; // 0: noise on both captures, 1: clean reference
const char* const kCaseName[kCases] = {"noisy", "clean"};
constexpr double kOutlier = 0.5; // samples: a delay error beyond this is a wrong peak

// Errors of every trial at one point.
struct SErrors {
    std::vector<double> m_Delay, m_Phase, m_LnGain;
    explicit SErrors(std::size_t a_n = 0) : m_Delay(a_n, NAN), m_Phase(a_n, NAN), m_LnGain(a_n, NAN) {}
    void Set(std::size_t a_nTrial, const SEstimate& a_E, double a_fD, double a_fPhi, double a_fG) {
        if (!a_E.m_bOk)
            return; // stays NaN and is counted as a failure
        m_Delay[a_nTrial] = a_E.m_fTime - a_fD;
        m_Phase[a_nTrial] = WrapPhase(a_E.m_fPhase - a_fPhi);
        m_LnGain[a_nTrial] = std::log(a_E.m_fGain / a_fG);
    }
};

// One signal realisation of a trial: the clean captures and the true path.
struct SPair {
    std::vector<cd> m_A, m_B;
    double m_fDelay, m_fPhase, m_fGain;
};

SPair MakePair(const CRefFft& a_Fft, const std::vector<cd>& a_Spectrum, std::size_t a_n, double a_fD, double a_fPhi,
               double a_fG) {
    const std::size_t nStart = (a_Fft.Length() - a_n) / 2;
    SPair p{DelayedCrop(a_Fft, a_Spectrum, 0.0, cd(1, 0), nStart, a_n),
            DelayedCrop(a_Fft, a_Spectrum, a_fD, std::polar(a_fG, a_fPhi), nStart, a_n), a_fD, a_fPhi, a_fG};
    return p;
}

// Runs both estimators on the pair with noise of the given inverse SNRs.
void EstimateBoth(const CRefFft& a_Fft, const SPair& a_P, double a_fInv1, double a_fInv2, CRng& a_Rng, SErrors* a_pOut,
                  std::size_t a_nTrial) {
    std::vector<cd> a = a_P.m_A, b = a_P.m_B;
    if (a_fInv1 > 0)
        AddNoise(a, a_fInv1, a_Rng);
    if (a_fInv2 > 0)
        AddNoise(b, a_fInv2 * a_P.m_fGain * a_P.m_fGain, a_Rng);
    a_pOut[0].Set(a_nTrial, EstimateNalvor(a, b), a_P.m_fDelay, a_P.m_fPhase, a_P.m_fGain);
    a_pOut[1].Set(a_nTrial, EstimateXcorrParabolic(a_Fft, a, b), a_P.m_fDelay, a_P.m_fPhase, a_P.m_fGain);
}

// A random path: delay in [-max, max), any phase, gain within a factor e^0.5.
SPair RandomPair(const CRefFft& a_Fft, double a_fBand, std::size_t a_n, double a_fMaxDelay, CRng& a_Rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double fD = a_fMaxDelay * u(a_Rng), fPhi = kPi * u(a_Rng), fG = std::exp(0.5 * u(a_Rng));
    return MakePair(a_Fft, MakeBandSpectrum(a_Fft, a_fBand, a_Rng), a_n, fD, fPhi, fG);
}

void SnrHeader(std::FILE* a_pCsv) {
    std::fprintf(a_pCsv, "estimator,band,n,reference,snr_db,trials,failed,outlier_frac,"
                         "delay_bias,delay_std,delay_std_inliers,delay_crb,delay_ratio,"
                         "phase_bias,phase_std,phase_crb,phase_ratio,"
                         "lngain_bias,lngain_std,lngain_crb,lngain_ratio\n");
}

void SnrRow(std::FILE* a_pCsv, int a_nEst, double a_fBand, int a_n, int a_nCase, double a_fSnrDb, const SErrors& a_E) {
    const double fInv = std::pow(10.0, -a_fSnrDb / 10.0);
    const SBounds crb = CramerRao(a_n, a_fBand, a_nCase == 0 ? fInv : 0.0, fInv);
    const SSummary d = Summarise(a_E.m_Delay), p = Summarise(a_E.m_Phase), g = Summarise(a_E.m_LnGain);
    std::vector<double> inliers;
    for (double f : a_E.m_Delay)
        if (std::fabs(f) <= kOutlier)
            inliers.push_back(f);
    const int nTrials = static_cast<int>(a_E.m_Delay.size());
    const double fOut = d.m_nCount ? 1.0 - static_cast<double>(inliers.size()) / d.m_nCount : NAN;
    const double fDc = std::sqrt(crb.m_fDelayVar), fPc = std::sqrt(crb.m_fPhaseVar);
    const double fGc = std::sqrt(crb.m_fLnGainVar);
    std::fprintf(a_pCsv, "%s,%g,%d,%s,%g,%d,%d,%.4g,%.6g,%.6g,%.6g,%.6g,%.4g,%.6g,%.6g,%.6g,%.4g,%.6g,%.6g,%.6g,%.4g\n",
                 kEstimatorName[a_nEst], a_fBand, a_n, kCaseName[a_nCase], a_fSnrDb, nTrials, nTrials - d.m_nCount,
                 fOut, d.m_fMean, d.m_fStd, Summarise(inliers).m_fStd, fDc, d.m_fStd / fDc, p.m_fMean, p.m_fStd, fPc,
                 p.m_fStd / fPc, g.m_fMean, g.m_fStd, fGc, g.m_fStd / fGc);
}

} // namespace

void RunSnrTable(const SEstimatorPlan& a_Plan, std::FILE* a_pCsv) {
    SnrHeader(a_pCsv);
    const std::size_t nSnr = a_Plan.m_SnrDb.size();
    for (std::size_t iL = 0; iL < a_Plan.m_Lengths.size(); ++iL) {
        const int n = a_Plan.m_Lengths[iL];
        const std::size_t nTrials = static_cast<std::size_t>(a_Plan.m_Trials[iL]);
        const CRefFft fft(2 * static_cast<std::size_t>(n)); // signal period and correlation length
        for (double fBand : a_Plan.m_Bands) {
            // errors[(case * nSnr + snr) * kEstimators + estimator]
            std::vector<SErrors> errors(kCases * nSnr * kEstimators, SErrors(nTrials));
            ParallelFor(nTrials, a_Plan.m_nThreads, [&](std::size_t t) {
                CRng rng = MakeRng(a_Plan.m_nSeed, 1, static_cast<std::uint64_t>(n) * 16 + (fBand < 1), t);
                const SPair pair = RandomPair(fft, fBand, static_cast<std::size_t>(n), a_Plan.m_fMaxDelay, rng);
                for (int c = 0; c < kCases; ++c)
                    for (std::size_t s = 0; s < nSnr; ++s) {
                        const double fInv = std::pow(10.0, -a_Plan.m_SnrDb[s] / 10.0);
                        EstimateBoth(fft, pair, c == 0 ? fInv : 0.0, fInv, rng, &errors[(c * nSnr + s) * kEstimators],
                                     t);
                    }
            });
            for (int e = 0; e < kEstimators; ++e)
                for (int c = 0; c < kCases; ++c)
                    for (std::size_t s = 0; s < nSnr; ++s)
                        SnrRow(a_pCsv, e, fBand, n, c, a_Plan.m_SnrDb[s], errors[(c * nSnr + s) * kEstimators + e]);
            std::fflush(a_pCsv);
        }
    }
}

void RunFractionTable(const SEstimatorPlan& a_Plan, std::FILE* a_pCsv) {
    constexpr int kSteps = 64;
    std::fprintf(a_pCsv, "estimator,band,n,snr_db,delay,trials,delay_bias,delay_bias_se,delay_std\n");
    const double fInv = std::pow(10.0, -a_Plan.m_fFracSnrDb / 10.0);
    const std::size_t nTrials = static_cast<std::size_t>(a_Plan.m_nFracTrials);
    for (int n : a_Plan.m_FracLengths) {
        const CRefFft fft(2 * static_cast<std::size_t>(n));
        for (double fBand : a_Plan.m_Bands) {
            std::vector<SErrors> errors(kSteps * kEstimators, SErrors(nTrials));
            // One signal per trial for all fractions, so the curve's steps
            // are not masked by the spread between signals.
            ParallelFor(nTrials, a_Plan.m_nThreads, [&](std::size_t t) {
                CRng rng = MakeRng(a_Plan.m_nSeed, 2, static_cast<std::uint64_t>(n) * 16 + (fBand < 1), t);
                std::uniform_real_distribution<double> u(-1.0, 1.0);
                const double fPhi = kPi * u(rng), fG = std::exp(0.5 * u(rng));
                const std::vector<cd> spectrum = MakeBandSpectrum(fft, fBand, rng);
                for (int k = 0; k < kSteps; ++k) {
                    const SPair pair = MakePair(fft, spectrum, static_cast<std::size_t>(n), k / 64.0, fPhi, fG);
                    EstimateBoth(fft, pair, fInv, fInv, rng, &errors[k * kEstimators], t);
                }
            });
            for (int e = 0; e < kEstimators; ++e)
                for (int k = 0; k < kSteps; ++k) {
                    const SSummary d = Summarise(errors[k * kEstimators + e].m_Delay);
                    std::fprintf(a_pCsv, "%s,%g,%d,%g,%.6f,%d,%.6g,%.4g,%.6g\n", kEstimatorName[e], fBand, n,
                                 a_Plan.m_fFracSnrDb, k / 64.0, d.m_nCount, d.m_fMean,
                                 d.m_fStd / std::sqrt(std::max(d.m_nCount, 1)), d.m_fStd);
                }
            std::fflush(a_pCsv);
        }
    }
}

void RunEdgeTable(const SEstimatorPlan& a_Plan, std::FILE* a_pCsv) {
    std::fprintf(a_pCsv, "estimator,band,n,delay,trials,delay_rms,phase_rms,lngain_rms\n");
    std::vector<double> delays;
    for (int d : a_Plan.m_EdgeDelays)
        for (double f : a_Plan.m_EdgeFractions)
            delays.push_back(d + f);
    for (int n : a_Plan.m_Lengths) {
        const CRefFft fft(2 * static_cast<std::size_t>(n));
        // Without noise the spread between signals is small: long captures need few.
        const std::size_t nTrials = static_cast<std::size_t>(n > 65536 ? 8 : a_Plan.m_nEdgeTrials);
        for (double fBand : a_Plan.m_Bands) {
            std::vector<SErrors> errors(delays.size() * kEstimators, SErrors(nTrials));
            ParallelFor(nTrials, a_Plan.m_nThreads, [&](std::size_t t) {
                CRng rng = MakeRng(a_Plan.m_nSeed, 3, static_cast<std::uint64_t>(n) * 16 + (fBand < 1), t);
                std::uniform_real_distribution<double> u(-1.0, 1.0);
                const double fPhi = kPi * u(rng), fG = std::exp(0.5 * u(rng));
                const std::vector<cd> spectrum = MakeBandSpectrum(fft, fBand, rng);
                for (std::size_t k = 0; k < delays.size(); ++k)
                    EstimateBoth(fft, MakePair(fft, spectrum, static_cast<std::size_t>(n), delays[k], fPhi, fG), 0.0,
                                 0.0, rng, &errors[k * kEstimators], t);
            });
            for (int e = 0; e < kEstimators; ++e)
                for (std::size_t k = 0; k < delays.size(); ++k) {
                    const SErrors& r = errors[k * kEstimators + e];
                    std::fprintf(a_pCsv, "%s,%g,%d,%g,%d,%.6g,%.6g,%.6g\n", kEstimatorName[e], fBand, n, delays[k],
                                 Summarise(r.m_Delay).m_nCount, Summarise(r.m_Delay).m_fRms,
                                 Summarise(r.m_Phase).m_fRms, Summarise(r.m_LnGain).m_fRms);
                }
            std::fflush(a_pCsv);
        }
    }
}

} // namespace nvacc
