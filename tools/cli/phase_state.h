// Whether a phase change is a whole fraction of a turn: the discrete states
// an LO, a frequency divider or a multi-chip synchroniser may settle in
// after a retune or a restart (a half, third, quarter, sixth or eighth).
#ifndef NALVOR_TOOLS_PHASE_STATE_H
#define NALVOR_TOOLS_PHASE_STATE_H

#include <optional>
#include <string>

namespace nalvor_cli {

struct CPhaseState {
    int m_nNumerator, m_nDenominator; // reduced; in (-1/2, 1/2] of a turn
    std::string Text() const;         // "1/4", "-1/3", "1/2"
};

// The smallest-denominator fraction within a_fTolerance rad of the change
// a_fChange (rad, any turn), or nothing when the change is within
// a_fTolerance of zero or of no fraction.
std::optional<CPhaseState> MatchPhaseState(double a_fChange, double a_fTolerance);

// a_f wrapped into [-pi, pi).
double WrapPhase(double a_f);

} // namespace nalvor_cli

#endif
