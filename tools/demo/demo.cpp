#include "demo.h"

#include "nalvor.h"
#include "nalvor_pi.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace nalvor_demo {
namespace {

using cd = std::complex<double>;
constexpr double kPi = NALVOR_PI;

// A band-limited signal with an exactly known fractional delay: a sum of
// tones below 0.4 cycles per sample, so x(t - D) is known for any real D.
struct ToneSignal {
    std::vector<double> m_Freq;
    std::vector<cd> m_Amp;

    ToneSignal(std::mt19937_64& a_Rng, int a_nTones) {
        std::uniform_real_distribution<double> freq(-0.4, 0.4);
        std::normal_distribution<double> amp(0.0, 1.0 / std::sqrt(2.0 * a_nTones));
        for (int k = 0; k < a_nTones; ++k) {
            m_Freq.push_back(freq(a_Rng));
            m_Amp.emplace_back(amp(a_Rng), amp(a_Rng));
        }
    }
    cd At(double a_fT) const {
        cd z = 0;
        for (std::size_t k = 0; k < m_Freq.size(); ++k)
            z += m_Amp[k] * std::polar(1.0, 2 * kPi * m_Freq[k] * a_fT);
        return z;
    }
};

struct Path {
    double m_fTime, m_fPhase, m_fGain;
};

struct Capture {
    std::vector<Ipp64fc> m_First, m_Second;
};

// Capture of a_nRef + a_nGap + a_nMeas samples: the first path sees x, the
// second sees the reference path over the reference part and the measurement
// path after it; independent noise on both.
Capture MakeCapture(const ToneSignal& a_X, int a_nRef, int a_nGap, int a_nMeas, Path a_Ref, Path a_Meas,
                    double a_fNoise, std::mt19937_64& a_Rng) {
    std::normal_distribution<double> noise(0.0, a_fNoise / std::sqrt(2.0));
    const int n = a_nRef + a_nGap + a_nMeas;
    Capture c;
    for (int t = 0; t < n; ++t) {
        const Path& p = t < a_nRef ? a_Ref : a_Meas;
        const cd a = a_X.At(t) + cd(noise(a_Rng), noise(a_Rng));
        const cd b = p.m_fGain * std::polar(1.0, p.m_fPhase) * a_X.At(t - p.m_fTime) + cd(noise(a_Rng), noise(a_Rng));
        c.m_First.push_back(Ipp64fc{a.real(), a.imag()});
        c.m_Second.push_back(Ipp64fc{b.real(), b.imag()});
    }
    return c;
}

double WrapPhase(double a_f) { return std::remainder(a_f, 2 * kPi); }

void Row(std::FILE* a_pOut, const char* a_Name, double a_fTrue, double a_fEst, const char* a_Unit) {
    std::fprintf(a_pOut, "  %-22s %12.6f %12.6f %12.2e  %s\n", a_Name, a_fTrue, a_fEst, a_fEst - a_fTrue, a_Unit);
}

void Header(std::FILE* a_pOut, const char* a_Title) {
    std::fprintf(a_pOut, "\n%s\n  %-22s %12s %12s %12s\n", a_Title, "", "true", "estimate", "error");
}

} // namespace

int RunDemo(const DemoOptions& a_Options, std::FILE* a_pOut) {
    const int nRef = kDemoRefLength, nGap = kDemoGap, nMeas = kDemoMeasLength, n = nRef + nGap + nMeas;
    std::mt19937_64 rng(a_Options.m_nSeed);
    const ToneSignal x(rng, 256);
    const double fNoise = std::pow(10.0, -a_Options.m_fSnrDb / 20.0);

    std::fprintf(a_pOut,
                 "Nalvor demo: two receiver paths, %d-sample captures (reference %d, gap %d, "
                 "measurement %d), SNR %.0f dB\n",
                 n, nRef, nGap, nMeas, a_Options.m_fSnrDb);

    // Calibration capture: path 2 lags by 3.27 samples; during the measurement
    // part it has moved to 3.52 samples, turned and grown.
    const Path ref{3.27, 0.8, 0.5}, meas{3.52, 1.1, 0.55};
    const Capture cal = MakeCapture(x, nRef, nGap, nMeas, ref, meas, fNoise, rng);
    if (a_Options.m_SaveCapture)
        a_Options.m_SaveCapture("calibration", cal.m_First, cal.m_Second);
    double fTimeDiff = 0, fPhaseDiff = 0, fGainRatio = 0, fRefTime = 0, fRefPhase = 0, fRefGain = 0;
    const int sCal = Calibrate(cal.m_First.data(), cal.m_Second.data(), n, n, nRef, nRef, nGap, &fTimeDiff, &fPhaseDiff,
                               &fGainRatio, &fRefTime, &fRefPhase, &fRefGain);
    if (sCal != 0) {
        std::fprintf(a_pOut, "Calibrate failed (status %d)\n", sCal);
        return 1;
    }
    Header(a_pOut, "Calibrate: reference estimate and change to the measurement part");
    Row(a_pOut, "reference delay", ref.m_fTime, fRefTime, "samples");
    Row(a_pOut, "reference phase", ref.m_fPhase, fRefPhase, "rad");
    Row(a_pOut, "reference gain", ref.m_fGain, fRefGain, "linear");
    Row(a_pOut, "delay change", meas.m_fTime - ref.m_fTime, fTimeDiff, "samples");
    Row(a_pOut, "phase change", meas.m_fPhase - ref.m_fPhase, fPhaseDiff, "rad");
    Row(a_pOut, "gain ratio", meas.m_fGain / ref.m_fGain, fGainRatio, "linear");

    // A later capture: both parts have drifted by the same amount, and the
    // measurement part differs from the calibration by a further change.
    const Path ref2{ref.m_fTime + 0.05, ref.m_fPhase - 0.2, ref.m_fGain * 1.02};
    const Path meas2{meas.m_fTime + 0.05 + 0.125, meas.m_fPhase - 0.2 + 0.03, meas.m_fGain * 1.02 * 0.9};
    const Capture later = MakeCapture(x, nRef, nGap, nMeas, ref2, meas2, fNoise, rng);
    if (a_Options.m_SaveCapture)
        a_Options.m_SaveCapture("later", later.m_First, later.m_Second);
    double fMTimeDiff = 0, fMPhaseDiff = 0, fMGainRatio = 0, fMRefTime = 0, fMRefPhase = 0, fMRefGain = 0;
    const int sMeas =
        Measure(later.m_First.data(), later.m_Second.data(), n, n, nRef, nRef, nGap, fTimeDiff, fPhaseDiff, fGainRatio,
                &fMTimeDiff, &fMPhaseDiff, &fMGainRatio, &fMRefTime, &fMRefPhase, &fMRefGain);
    if (sMeas != 0) {
        std::fprintf(a_pOut, "Measure failed (status %d)\n", sMeas);
        return 1;
    }
    Header(a_pOut, "Measure on a later capture, corrected by the calibration");
    Row(a_pOut, "delay change", 0.125, fMTimeDiff, "samples");
    Row(a_pOut, "phase change", 0.03, WrapPhase(fMPhaseDiff), "rad");
    Row(a_pOut, "gain ratio", 0.9, fMGainRatio, "linear");

    // Remove the measured path from the later measurement part and compare
    // with the first path's measurement part.
    const int nStart = nRef + nGap;
    const double fTime = fMRefTime + fMTimeDiff; // the measurement part's own delay
    const double fPhase = fMRefPhase + fMPhaseDiff;
    const double fGain = fMRefGain * fMGainRatio;
    const int nPad = 2 * (13 + static_cast<int>(std::ceil(std::fabs(fTime))));
    std::vector<Ipp64fc> corrected(nMeas);
    const int sComp = Compensate(later.m_Second.data() + nStart, nMeas, fTime, fPhase, fGain, corrected.data(), nPad);
    if (sComp != 0) {
        std::fprintf(a_pOut, "Compensate failed (status %d)\n", sComp);
        return 1;
    }
    const int nEdge = 24 + static_cast<int>(std::ceil(std::fabs(fTime)));
    double fErr = 0, fSig = 0;
    for (int t = nEdge; t < nMeas - nEdge; ++t) {
        const cd want = x.At(nStart + t);
        fErr += std::norm(cd(corrected[t].re, corrected[t].im) - want);
        fSig += std::norm(want);
    }
    std::fprintf(a_pOut, "\nCompensate the later measurement part with delay %.4f, phase %.4f, gain %.4f:\n", fTime,
                 fPhase, fGain);
    std::fprintf(a_pOut, "  residual against the clean first path: %.1f dB over %d valid samples\n",
                 10 * std::log10(fErr / fSig), nMeas - 2 * nEdge);
    return 0;
}

} // namespace nalvor_demo
