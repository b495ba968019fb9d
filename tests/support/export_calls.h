// One representative call of each export on inputs of its own, with every
// output prefilled by a sentinel, so that a test can repeat a call and tell
// exactly what it wrote. Shared by the fault-injection, concurrency and
// refusal tests.
#ifndef NALVOR_TESTS_EXPORT_CALLS_H
#define NALVOR_TESTS_EXPORT_CALLS_H

#include "circle.h"
#include "nalvor.h"
#include "samples.h"
#include "signals.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nvtest {

// Everything an export can write: a sample buffer, up to six doubles and two
// ints. A fresh object holds the sentinel everywhere.
struct CallOutputs {
    static constexpr double kSentinel = -1.2345678e300;
    static constexpr int kIntSentinel = -987654321;
    // Fields by number: 0 the samples, 1..6 the doubles, 7..8 the ints.
    static constexpr int kFields = 9;

    explicit CallOutputs(std::size_t a_nSamples)
        : m_Samples(a_nSamples, Ipp64fc{kSentinel, kSentinel}),
          m_Scalars{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel}, m_Ints{kIntSentinel,
                                                                                              kIntSentinel} {}

    std::vector<Ipp64fc> m_Samples;
    double m_Scalars[6];
    int m_Ints[2];
};

// Bit-for-bit equality of one field (NaN equals NaN of the same bits).
inline bool SameField(const CallOutputs& a_A, const CallOutputs& a_B, int a_nField) {
    if (a_nField == 0)
        return a_A.m_Samples.size() == a_B.m_Samples.size() &&
               (a_A.m_Samples.empty() || // memcmp must not see the null data() of an empty vector
                std::memcmp(a_A.m_Samples.data(), a_B.m_Samples.data(), a_A.m_Samples.size() * sizeof(Ipp64fc)) == 0);
    if (a_nField <= 6)
        return std::memcmp(&a_A.m_Scalars[a_nField - 1], &a_B.m_Scalars[a_nField - 1], sizeof(double)) == 0;
    return a_A.m_Ints[a_nField - 7] == a_B.m_Ints[a_nField - 7];
}

inline bool SameOutputs(const CallOutputs& a_A, const CallOutputs& a_B) {
    for (int f = 0; f < CallOutputs::kFields; ++f)
        if (!SameField(a_A, a_B, f))
            return false;
    return true;
}

// What a failed call may have left in one field.
enum class OnFailure {
    kUntouched,        // the sentinel
    kUntouchedOrFinal, // the sentinel or the value of the successful call
    kUntouchedOrAlt,   // the sentinel or the value of the alternative call
};

struct ExportCall {
    std::string m_Name;
    std::size_t m_nSamples = 0;             // size of the sample output
    std::function<int(CallOutputs&)> m_Run; // the call itself
    bool m_bFramed = true;                  // allocates and has the exception frame
    // Field policies on failure; fields not listed must stay untouched.
    std::vector<std::pair<int, OnFailure>> m_Partial;
    // Call whose outputs a failure may leave (Estimate_ml_freq's coarse pass).
    std::function<int(CallOutputs&)> m_Alt;
};

// Samples shared by the calls that read them.
inline std::shared_ptr<const std::vector<Ipp64fc>> SharedSamples(const std::vector<cd>& a_X) {
    return std::make_shared<const std::vector<Ipp64fc>>(ToIpp(a_X));
}

// Calls of every export on signals of about a_nLength samples drawn from
// a_nSeed. Inputs live as long as the returned calls.
inline std::vector<ExportCall> RepresentativeCalls(std::uint32_t a_nSeed, int a_nLength) {
    const int n = a_nLength, nRef = n, nGap = 10, nCap = 2 * n + nGap;
    const std::vector<cd> x = WhiteNoise(static_cast<std::size_t>(nCap), a_nSeed);
    std::vector<cd> y(x.size()), tone(static_cast<std::size_t>(n));
    for (std::size_t t = 0; t < y.size(); ++t) { // path: gain, phase, 3 samples of circular delay
        const cd g = t < static_cast<std::size_t>(nRef) ? std::polar(0.7, 0.4) : std::polar(1.3, -1.1);
        y[t] = g * x[(t + y.size() - 3) % y.size()] + 0.05 * x[(t * 7 + 1) % x.size()];
    }
    for (std::size_t t = 0; t < tone.size(); ++t)
        tone[t] = std::polar(1.5, 0.8 + kTwoPi * 0.1234 * static_cast<double>(t)) + 0.1 * x[t];
    auto a = SharedSamples(x), b = SharedSamples(y), s = SharedSamples(tone);

    std::vector<ExportCall> calls;
    using F = OnFailure;
    calls.push_back({"Calibrate",
                     0,
                     [=](CallOutputs& o) {
                         double* d = o.m_Scalars;
                         return Calibrate(a->data(), b->data(), nCap, nCap - 1, nRef, nRef - 2, nGap, d, d + 1, d + 2,
                                          d + 3, d + 4, d + 5);
                     },
                     true,
                     {{4, F::kUntouchedOrFinal}, {5, F::kUntouchedOrFinal}, {6, F::kUntouchedOrFinal}},
                     {}});
    calls.push_back({"Measure",
                     0,
                     [=](CallOutputs& o) {
                         double* d = o.m_Scalars;
                         return Measure(a->data(), b->data(), nCap, nCap, nRef, nRef, nGap, 0.5, -0.2, 1.3, d, d + 1,
                                        d + 2, d + 3, d + 4, d + 5);
                     },
                     true,
                     {{4, F::kUntouchedOrFinal}, {5, F::kUntouchedOrFinal}, {6, F::kUntouchedOrFinal}},
                     {}});
    calls.push_back({"Compensate",
                     static_cast<std::size_t>(n),
                     [=](CallOutputs& o) { return Compensate(b->data(), n, 2.3, 0.4, 0.8, o.m_Samples.data(), 32); },
                     true,
                     {},
                     {}});
    calls.push_back({"EstTimePhaseGain",
                     0,
                     [=](CallOutputs& o) {
                         double* d = o.m_Scalars;
                         return EstTimePhaseGain(a->data(), b->data(), n, n + 5, d, d + 1, d + 2, 3);
                     },
                     true,
                     {{1, F::kUntouchedOrFinal}, {2, F::kUntouchedOrFinal}},
                     {}});
    calls.push_back({"Estimate_ml_freq",
                     0,
                     [=](CallOutputs& o) { return Estimate_ml_freq(s->data(), n, 3, o.m_Scalars, o.m_Scalars + 1); },
                     true,
                     {{1, F::kUntouchedOrAlt}, {2, F::kUntouchedOrAlt}},
                     [=](CallOutputs& o) { return Estimate_ml_freq(s->data(), n, 0, o.m_Scalars, o.m_Scalars + 1); }});
    calls.push_back({"GetMeasPart",
                     static_cast<std::size_t>(nCap - nRef - nGap),
                     [=](CallOutputs& o) { return GetMeasPart(a->data(), nCap, nRef, nGap, o.m_Samples.data()); },
                     false,
                     {},
                     {}});
    calls.push_back({"ShiftTimePhaseGain",
                     static_cast<std::size_t>(n),
                     [=](CallOutputs& o) {
                         return ShiftTimePhaseGain(a->data(), n, -3.7, 0.9, 1.1, o.m_Samples.data(), o.m_Ints,
                                                   o.m_Ints + 1);
                     },
                     true,
                     {},
                     {}});
    return calls;
}

} // namespace nvtest

#endif
