// The taper that both captures get before their spectra are taken.
//
// The samples near the ends of the overlap are where the two captures differ
// (the interpolation tails of a fractional delay reach beyond the overlap)
// and where a circular transform joins the last sample to the first. A taper
// that falls smoothly to zero makes both harmless. It is a continuous
// function of the position, so capture 2 can be tapered at the positions of
// capture 1 moved by the delay: then the two tapered captures are one
// smooth, almost band-limited signal and its delayed copy, with no error
// left at the edges.
#ifndef NALVOR_ANALYSIS_TAPER_H
#define NALVOR_ANALYSIS_TAPER_H

#include <vector>

namespace nalvor_analysis {

// Raised-cosine (Tukey) taper over a_nLength samples: 0 at and beyond
// positions 0 and a_nLength - 1, rising over a_nRamp samples to 1.
class CTaper {
public:
    CTaper(int a_nLength, int a_nRamp);
    double At(double a_fPos) const;
    int Ramp() const { return m_nRamp; }

    // Whole positions from FlatBegin() to before FlatEnd() weigh exactly 1,
    // even moved by up to a sample either way: At need not be asked there.
    int FlatBegin() const { return m_nRamp + 1; }
    int FlatEnd() const { return static_cast<int>(m_fLast) - m_nRamp; }

    // The taper moved by a_fShift (|a_fShift| <= 1) at whole positions: its
    // ramps from a table of the angles of whole positions and the angle of
    // the shift, a few multiplications a position instead of a sine.
    class CShifted {
    public:
        double At(int a_m) const;

    private:
        friend class CTaper;
        CShifted(const CTaper& a_Taper, double a_fShift);

        const CTaper& m_Taper;
        double m_fShift, m_fCos, m_fSin; // the shift and its angle's cosine and sine
    };
    CShifted Shifted(double a_fShift) const { return CShifted(*this, a_fShift); }

    // Ramp length for an overlap of a_nLength samples: long enough that the
    // taper widens the spectrum by little (about 2/ramp cycles per sample),
    // short enough to cost about 1 % of the samples.
    static int RampFor(int a_nLength);

private:
    double m_fLast;
    int m_nRamp;
    std::vector<double> m_Sin, m_Cos; // of the angle pi/2 j / ramp, j = 0 .. ramp + 1
};

} // namespace nalvor_analysis

#endif
