// Floating-point comparisons with stated tolerances. NaN never passes.
#ifndef NALVOR_TESTS_NEAR_H
#define NALVOR_TESTS_NEAR_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <vector>

#include "samples.h"

namespace nvtest {

// |a - b| <= a_fAbs.
inline bool AbsNear(double a_fA, double a_fB, double a_fAbs) {
    return std::fabs(a_fA - a_fB) <= a_fAbs; // false for NaN
}

// Relative error against the larger magnitude, absolute below a_fFloor.
inline bool RelNear(double a_fA, double a_fB, double a_fRel, double a_fFloor = 1e-300) {
    const double fScale = std::max({std::fabs(a_fA), std::fabs(a_fB), a_fFloor});
    return std::fabs(a_fA - a_fB) <= a_fRel * fScale;
}

// Every |got[i] - want[i]| <= a_fTol * a_fScale; reports count, first indices
// and the largest error.
inline testing::AssertionResult ComplexArraysNear(const std::vector<cd>& a_Got, const std::vector<cd>& a_Want,
                                                  double a_fTol, double a_fScale = 1.0) {
    if (a_Got.size() != a_Want.size())
        return testing::AssertionFailure() << "sizes " << a_Got.size() << " and " << a_Want.size();
    std::size_t nBad = 0;
    double fMax = 0.0;
    std::ostringstream first;
    for (std::size_t i = 0; i < a_Got.size(); ++i) {
        const double fErr = std::abs(a_Got[i] - a_Want[i]);
        const bool bBad = !(fErr <= a_fTol * a_fScale);
        if (bBad && nBad++ < 3)
            first << " [" << i << "] got " << a_Got[i] << " want " << a_Want[i];
        if (!(fErr <= fMax))
            fMax = fErr;
    }
    if (nBad == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << nBad << " of " << a_Got.size() << " beyond " << a_fTol * a_fScale
                                       << ", max error " << fMax << ":" << first.str();
}

// Relative L2 error ||got - want|| / ||want||.
inline double RelL2(const std::vector<cd>& a_Got, const std::vector<cd>& a_Want) {
    long double fNum = 0, fDen = 0;
    for (std::size_t i = 0; i < a_Got.size(); ++i) {
        fNum += std::norm(a_Got[i] - a_Want[i]);
        fDen += std::norm(a_Want[i]);
    }
    return static_cast<double>(std::sqrt(fNum / (fDen > 0 ? fDen : 1)));
}

} // namespace nvtest

// Checks the exception type and its exact what() text.
#define EXPECT_THROW_MSG(statement, type, message)                                                                     \
    do {                                                                                                               \
        bool bCaught_ = false;                                                                                         \
        try {                                                                                                          \
            statement;                                                                                                 \
        } catch (const type& e_) {                                                                                     \
            bCaught_ = true;                                                                                           \
            EXPECT_STREQ(e_.what(), message);                                                                          \
        } catch (...) {                                                                                                \
            ADD_FAILURE() << "wrong exception type";                                                                   \
            bCaught_ = true;                                                                                           \
        }                                                                                                              \
        EXPECT_TRUE(bCaught_) << "no exception thrown";                                                                \
    } while (false)

#endif
