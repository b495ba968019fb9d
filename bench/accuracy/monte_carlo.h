// Small helpers of the Monte Carlo runs: summary statistics and a parallel
// loop whose results do not depend on the number of threads (each index
// writes only its own slots and draws from its own generator).
#ifndef NALVOR_ACCURACY_MONTE_CARLO_H
#define NALVOR_ACCURACY_MONTE_CARLO_H

#include "nalvor_pi.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

namespace nvacc {

// Mean and sample standard deviation of the finite values; m_nCount of them.
struct SSummary {
    double m_fMean = NAN;
    double m_fStd = NAN;
    double m_fRms = NAN;
    int m_nCount = 0;
};

inline SSummary Summarise(const std::vector<double>& a_Values) {
    SSummary s;
    double fSum = 0, fSq = 0;
    for (double f : a_Values)
        if (std::isfinite(f)) {
            fSum += f;
            fSq += f * f;
            ++s.m_nCount;
        }
    if (s.m_nCount == 0)
        return s;
    s.m_fMean = fSum / s.m_nCount;
    s.m_fRms = std::sqrt(fSq / s.m_nCount);
    double fDev = 0;
    for (double f : a_Values)
        if (std::isfinite(f))
            fDev += (f - s.m_fMean) * (f - s.m_fMean);
    s.m_fStd = s.m_nCount > 1 ? std::sqrt(fDev / (s.m_nCount - 1)) : NAN;
    return s;
}

// Calls a_Fn(i) for i < a_nCount on a_nThreads threads (the caller's among them).
template <class F> void ParallelFor(std::size_t a_nCount, unsigned a_nThreads, const F& a_Fn) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < a_nCount; i = next.fetch_add(1))
            a_Fn(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < a_nThreads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& th : pool)
        th.join();
}

// Phase difference reduced to (-pi, pi].
inline double WrapPhase(double a_f) {
    const double fPi = NALVOR_PI;
    const double f = std::remainder(a_f, 2.0 * fPi);
    return f <= -fPi ? f + 2.0 * fPi : f;
}

} // namespace nvacc

#endif
