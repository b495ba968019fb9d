#include "drift_study.h"

#include "band_signal.h"
#include "cramer_rao.h"
#include "monte_carlo.h"
#include "nalvor_analysis.h"

#include <cmath>

namespace nvacc {

namespace {

constexpr double kPi = 3.141592653589793;

std::vector<Ipp64fc> ToIpp(const std::vector<cd>& a_X) {
    std::vector<Ipp64fc> v(a_X.size());
    for (std::size_t i = 0; i < a_X.size(); ++i)
        v[i] = Ipp64fc{a_X[i].real(), a_X[i].imag()};
    return v;
}

// Root of the mean of the squares of the finite values.
double Rms(const std::vector<double>& a_X) { return Summarise(a_X).m_fRms; }

struct SOffsetRuns {
    std::vector<double> m_Err[4], m_Std[4];
    std::vector<int> m_Flags;
    explicit SOffsetRuns(std::size_t a_n) : m_Flags(a_n, -1) {
        for (int q = 0; q < 4; ++q) {
            m_Err[q].assign(a_n, NAN);
            m_Std[q].assign(a_n, NAN);
        }
    }
};

double Share(const std::vector<int>& a_Flags, int a_nBit) {
    int nDone = 0, nSet = 0;
    for (int f : a_Flags)
        if (f >= 0) {
            ++nDone;
            nSet += (f & a_nBit) != 0;
        }
    return nDone ? static_cast<double>(nSet) / nDone : NAN;
}

} // namespace

void RunOffsetTable(const SDriftPlan& a_Plan, std::FILE* a_pCsv) {
    std::fprintf(a_pCsv, "band,n,snr_db,offset,trials,failed,delay_ratio,delay_calib,phase_ratio,phase_calib,"
                         "lngain_ratio,lngain_calib,offset_ratio,offset_calib,freq_offset_frac,change_within_frac\n");
    const int n = a_Plan.m_nLength;
    const CRefFft fft(2 * static_cast<std::size_t>(n));
    const std::size_t nTrials = static_cast<std::size_t>(a_Plan.m_nOffsetTrials);
    for (double fSnr : a_Plan.m_SnrDb)
        for (double fOffset : a_Plan.m_Offsets) {
            SOffsetRuns r(nTrials);
            const double fInv = std::pow(10.0, -fSnr / 10.0);
            ParallelFor(nTrials, a_Plan.m_nThreads, [&](std::size_t t) {
                CRng rng = MakeRng(a_Plan.m_nSeed, 7, static_cast<std::uint64_t>(fSnr + 100), t);
                std::uniform_real_distribution<double> u(-1.0, 1.0);
                const double fDelay = 2.0 * u(rng), fPhase = kPi * u(rng), fGain = std::exp(0.5 * u(rng));
                const std::vector<cd> spectrum = MakeBandSpectrum(fft, a_Plan.m_fBand, rng);
                const std::size_t nStart = (fft.Length() - static_cast<std::size_t>(n)) / 2;
                std::vector<cd> a = DelayedCrop(fft, spectrum, 0.0, cd(1, 0), nStart, n);
                std::vector<cd> b = DelayedCrop(fft, spectrum, fDelay, std::polar(fGain, fPhase), nStart, n);
                for (int m = 0; m < n; ++m)
                    b[m] *= std::polar(1.0, 2 * kPi * fOffset * (m - 0.5 * (n - 1)));
                AddNoise(a, fInv, rng);
                AddNoise(b, fInv * fGain * fGain, rng);
                const std::vector<Ipp64fc> pa = ToIpp(a), pb = ToIpp(b);
                NalvorEstimate e{};
                if (NalvorEstimateRefined(pa.data(), pb.data(), n, &e) != 0)
                    return;
                const double err[4] = {e.time - fDelay, WrapPhase(e.phase - fPhase), std::log(e.gain / fGain),
                                       e.freq_offset - fOffset};
                const double sd[4] = {e.time_std, e.phase_std, e.gain_std / e.gain, e.freq_offset_std};
                for (int q = 0; q < 4; ++q) {
                    r.m_Err[q][t] = err[q];
                    r.m_Std[q][t] = sd[q];
                }
                r.m_Flags[t] = e.flags;
            });
            const SBounds crb = CramerRao(n, a_Plan.m_fBand, fInv, fInv);
            const double fPhaseBound = std::sqrt(crb.m_fPhaseVar);
            const double bound[4] = {std::sqrt(crb.m_fDelayVar), fPhaseBound, std::sqrt(crb.m_fLnGainVar),
                                     std::sqrt(12.0) * fPhaseBound / (2 * kPi * n)};
            const int nDone = Summarise(r.m_Err[0]).m_nCount;
            std::fprintf(a_pCsv, "%g,%d,%g,%g,%zu,%zu", a_Plan.m_fBand, n, fSnr, fOffset, nTrials,
                         nTrials - static_cast<std::size_t>(nDone));
            for (int q = 0; q < 4; ++q)
                std::fprintf(a_pCsv, ",%.4g,%.4g", Rms(r.m_Err[q]) / bound[q], Rms(r.m_Err[q]) / Rms(r.m_Std[q]));
            std::fprintf(a_pCsv, ",%.4g,%.4g\n", Share(r.m_Flags, NALVOR_FLAG_FREQ_OFFSET),
                         Share(r.m_Flags, NALVOR_FLAG_CHANGE_WITHIN));
            std::fflush(a_pCsv);
        }
}

void RunOverlapTable(const SDriftPlan& a_Plan, std::FILE* a_pCsv) {
    std::fprintf(a_pCsv, "block,blocks,snr_db,hop,trials,delay_rate_calib,phase_rate_calib,"
                         "delay_rate_calib_independent,phase_rate_calib_independent\n");
    const int nBlock = a_Plan.m_nBlock, nLength = a_Plan.m_nBlock * a_Plan.m_nBlocks;
    const std::size_t nTrials = static_cast<std::size_t>(a_Plan.m_nTrackTrials);
    const double fNoise = std::pow(10.0, -a_Plan.m_fTrackSnrDb / 20.0);
    for (int nDivisor : {1, 2, 4}) {
        const int nHop = nBlock / nDivisor;
        // Per trial: delay rate, phase rate, their stds, then the independent stds.
        std::vector<double> v[6];
        for (std::vector<double>& x : v)
            x.assign(nTrials, NAN);
        ParallelFor(nTrials, a_Plan.m_nThreads, [&](std::size_t t) {
            CRng rng = MakeRng(a_Plan.m_nSeed, 8, static_cast<std::uint64_t>(nDivisor), t);
            std::normal_distribution<double> g(0.0, std::sqrt(0.5));
            // White signal, b 3 whole samples later: an exact static path.
            std::vector<cd> s(static_cast<std::size_t>(nLength) + 3);
            for (cd& z : s)
                z = cd(g(rng), g(rng));
            const cd path = std::polar(0.8, 0.6);
            std::vector<Ipp64fc> a(static_cast<std::size_t>(nLength)), b(a.size());
            for (int m = 0; m < nLength; ++m) {
                const cd za = s[m + 3] + fNoise * cd(g(rng), g(rng));
                const cd zb = path * s[m] + 0.8 * fNoise * cd(g(rng), g(rng));
                a[m] = Ipp64fc{za.real(), za.imag()};
                b[m] = Ipp64fc{zb.real(), zb.imag()};
            }
            std::vector<NalvorEstimate> est;
            std::vector<double> times;
            for (int start = 0; start + nBlock <= nLength; start += nHop) {
                NalvorEstimate e{};
                if (NalvorEstimateRefined(&a[start], &b[start], nBlock, &e) != 0)
                    return;
                est.push_back(e);
                times.push_back(start + 0.5 * nBlock);
            }
            const int nCount = static_cast<int>(est.size());
            std::vector<NalvorTrackPoint> track(est.size());
            NalvorDriftSummary d{}, old{};
            if (NalvorTrackBlocks(est.data(), times.data(), nCount, track.data()) != 0 ||
                NalvorSummarizeDriftOverlapped(est.data(), times.data(), track.data(), nCount, 1.0, &d) != 0 ||
                NalvorSummarizeDrift(est.data(), times.data(), track.data(), nCount, &old) != 0)
                return;
            const double x[6] = {d.delay_rate,     d.phase_rate,       d.delay_rate_std,
                                 d.phase_rate_std, old.delay_rate_std, old.phase_rate_std};
            for (int q = 0; q < 6; ++q)
                v[q][t] = x[q];
        });
        const int nDone = Summarise(v[0]).m_nCount;
        std::fprintf(a_pCsv, "%d,%d,%g,%d,%d,%.4g,%.4g,%.4g,%.4g\n", nBlock, a_Plan.m_nBlocks, a_Plan.m_fTrackSnrDb,
                     nHop, nDone, Rms(v[0]) / Rms(v[2]), Rms(v[1]) / Rms(v[3]), Rms(v[0]) / Rms(v[4]),
                     Rms(v[1]) / Rms(v[5]));
        std::fflush(a_pCsv);
    }
}

} // namespace nvacc
