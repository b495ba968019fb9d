#include "phase_state.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace nalvor_cli {
namespace {

constexpr double kTwoPi = 6.28318530717958647692;
constexpr int kDenominators[] = {2, 3, 4, 6, 8};

} // namespace

double WrapPhase(double a_f) { return a_f - kTwoPi * std::floor(a_f / kTwoPi + 0.5); }

std::string CPhaseState::Text() const { return std::to_string(m_nNumerator) + "/" + std::to_string(m_nDenominator); }

std::optional<CPhaseState> MatchPhaseState(double a_fChange, double a_fTolerance) {
    const double change = WrapPhase(a_fChange);
    if (std::fabs(change) <= a_fTolerance)
        return std::nullopt;
    for (const int q : kDenominators) {
        const long p = std::lround(change / kTwoPi * q);
        if (p == 0 || std::fabs(WrapPhase(change - kTwoPi * static_cast<double>(p) / q)) > a_fTolerance)
            continue;
        const int g = std::gcd(static_cast<int>(std::labs(p)), q);
        int num = static_cast<int>(p) / g, den = q / g;
        if (den == 2)
            num = 1; // a half turn either way is the same state
        return CPhaseState{num, den};
    }
    return std::nullopt;
}

} // namespace nalvor_cli
