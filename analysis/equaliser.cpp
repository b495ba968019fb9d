// The equaliser of a measured response: taps whose response is 1/H, and
// their application by overlap-save.
//
// H is known at the strong sub-bands' centres only. Between neighbouring
// centres its log-amplitude and phase run along cubic Hermite pieces (slopes
// from the parabola through each centre and its neighbours), which follow a
// filter's ripple closely at a few centres a period. Across a gap of weak
// sub-bands, and from the highest centre round Nyquist to the lowest (the
// response of taps is periodic in frequency), straight lines: nothing was
// measured there, and a line keeps the equaliser from swinging.
#include "bandpass.h"

#include "coherence.h"
#include "estimate_pipeline.h"
#include "fft_plan.h"
#include "spectrum_pair.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNeighbour = 1.5; // centres this many sub-band widths apart are neighbours

struct SNode {
    double m_fF, m_fLogAmp, m_fPhase;
    long long m_nPeriod = 0; // of the copies beyond Nyquist: -1 or 1
};

// The response the summary's model gives at the strong sub-bands' centres.
std::vector<SNode> ModelNodes(const NalvorBandpass& a_S, const NalvorSubband* a_pBands, int a_nSubbands) {
    std::vector<SNode> nodes;
    for (int j = 0; j < a_nSubbands; ++j) {
        const NalvorSubband& b = a_pBands[j];
        if ((b.flags & NALVOR_SUBBAND_WEAK) != 0)
            continue;
        if (a_S.model == NALVOR_BANDPASS_FLAT)
            nodes.push_back({b.frequency, std::log(a_S.common.gain), a_S.common.phase});
        else if (a_S.model == NALVOR_BANDPASS_SMOOTH)
            nodes.push_back({b.frequency, std::log(Polynomial(a_S.amplitude_poly, b.frequency)),
                             Polynomial(a_S.phase_poly, b.frequency)});
        else
            nodes.push_back({b.frequency, std::log(b.amplitude), b.phase});
        if (!std::isfinite(nodes.back().m_fLogAmp) || !std::isfinite(nodes.back().m_fPhase))
            throw CEstimateError("the model's amplitude is not positive or a value not finite at a strong sub-band");
    }
    return nodes;
}

class CResponseCurve {
public:
    CResponseCurve(std::vector<SNode> a_Strong, int a_nSubbands) : m_fGap(kNeighbour / a_nSubbands) {
        const std::vector<SNode>& strong = a_Strong;
        // Two copies of each end beyond the other, one period away, their
        // phase the nearest turn across Nyquist.
        const auto s = static_cast<long long>(strong.size());
        const double turn = 2 * kPi * std::round((strong.back().m_fPhase - strong.front().m_fPhase) / (2 * kPi));
        for (long long j = -2; j < s + 2; ++j) {
            const long long period = j < 0 ? -((-j + s - 1) / s) : j / s;
            const SNode& p = strong[static_cast<std::size_t>(j - period * s)];
            m_Nodes.push_back({p.m_fF + static_cast<double>(period), p.m_fLogAmp,
                               p.m_fPhase + static_cast<double>(period) * turn, period});
        }
        for (std::size_t i = 1; i + 1 < m_Nodes.size(); ++i)
            m_Slopes.push_back({Slope(i, &SNode::m_fLogAmp), Slope(i, &SNode::m_fPhase)});
        m_fLow = strong.front().m_fF;
        m_fHigh = strong.back().m_fF;
    }

    // 1/H at a_fF, cycles per sample in [-1/2, 1/2).
    cd Inverse(double a_fF) const {
        // Nodes 1 .. size-2 carry slopes; node 2 is the lowest strong centre.
        auto it = std::upper_bound(m_Nodes.begin() + 2, m_Nodes.end() - 2, a_fF,
                                   [](double a_f, const SNode& a_N) { return a_f < a_N.m_fF; });
        const auto hi = static_cast<std::size_t>(it - m_Nodes.begin()), lo = hi - 1;
        const double la = Piece(lo, hi, a_fF, &SNode::m_fLogAmp, 0), ph = Piece(lo, hi, a_fF, &SNode::m_fPhase, 1);
        return std::exp(-la) * std::polar(1.0, -ph);
    }

    double Low() const { return m_fLow; }
    double High() const { return m_fHigh; }

private:
    // Neighbours within a sub-band or so, on the same side of Nyquist: the
    // response is not periodic, so nothing is carried round it.
    bool Near(std::size_t a_i, std::size_t a_j) const {
        return m_Nodes[a_i].m_nPeriod == m_Nodes[a_j].m_nPeriod &&
               std::fabs(m_Nodes[a_j].m_fF - m_Nodes[a_i].m_fF) <= m_fGap;
    }

    double Secant(std::size_t a_i, std::size_t a_j, double SNode::*a_pV) const {
        return (m_Nodes[a_j].*a_pV - m_Nodes[a_i].*a_pV) / (m_Nodes[a_j].m_fF - m_Nodes[a_i].m_fF);
    }

    // The slope at a node of the parabola through it and its two nearest
    // near neighbours (both on one side at the end of a run).
    double Slope(std::size_t a_i, double SNode::*a_pV) const {
        const bool left = Near(a_i - 1, a_i), right = Near(a_i, a_i + 1);
        if (left && right)
            return Parabola(a_i - 1, a_i, a_i + 1, a_i, a_pV);
        if (right && a_i + 2 < m_Nodes.size() && Near(a_i + 1, a_i + 2))
            return Parabola(a_i, a_i + 1, a_i + 2, a_i, a_pV);
        if (left && a_i >= 2 && Near(a_i - 2, a_i - 1))
            return Parabola(a_i - 2, a_i - 1, a_i, a_i, a_pV);
        if (left)
            return Secant(a_i - 1, a_i, a_pV);
        return right ? Secant(a_i, a_i + 1, a_pV) : 0.0;
    }

    // The derivative at node a_nAt of the parabola through nodes a_0, a_1, a_2.
    double Parabola(std::size_t a_0, std::size_t a_1, std::size_t a_2, std::size_t a_nAt, double SNode::*a_pV) const {
        const double x0 = m_Nodes[a_0].m_fF, x1 = m_Nodes[a_1].m_fF, x2 = m_Nodes[a_2].m_fF, x = m_Nodes[a_nAt].m_fF;
        const double s01 = Secant(a_0, a_1, a_pV), s12 = Secant(a_1, a_2, a_pV);
        const double curvature = (s12 - s01) / (x2 - x0); // half the second derivative
        return s01 + curvature * (2 * x - x0 - x1);
    }

    double Piece(std::size_t a_nLo, std::size_t a_nHi, double a_fF, double SNode::*a_pV, int a_nWhich) const {
        const SNode &a = m_Nodes[a_nLo], &b = m_Nodes[a_nHi];
        const double h = b.m_fF - a.m_fF, t = (a_fF - a.m_fF) / h;
        if (!Near(a_nLo, a_nHi))
            return a.*a_pV + t * (b.*a_pV - a.*a_pV);
        const double ma = a_nWhich == 0 ? m_Slopes[a_nLo - 1].first : m_Slopes[a_nLo - 1].second;
        const double mb = a_nWhich == 0 ? m_Slopes[a_nHi - 1].first : m_Slopes[a_nHi - 1].second;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * a.*a_pV + (t3 - 2 * t2 + t) * h * ma + (-2 * t3 + 3 * t2) * b.*a_pV +
               (t3 - t2) * h * mb;
    }

    double m_fGap, m_fLow = 0, m_fHigh = 0;
    std::vector<SNode> m_Nodes;
    std::vector<std::pair<double, double>> m_Slopes; // of nodes 1 .. size-2
};

void Inverse(std::vector<Ipp64fc>& a_X, const CFftPlan& a_Plan) {
    for (Ipp64fc& v : a_X)
        v.im = -v.im;
    a_Plan.Forward(a_X.data());
    const double scale = 1.0 / static_cast<double>(a_X.size());
    for (Ipp64fc& v : a_X)
        v = Ipp64fc{v.re * scale, -v.im * scale};
}

void Check(const NalvorBandpass* a_pSummary, const NalvorSubband* a_pBands, int a_nSubbands) {
    if (a_pSummary == nullptr || a_pBands == nullptr)
        throw CEstimateError("a null pointer was given");
    if (a_nSubbands < 1 || a_nSubbands > NALVOR_MAX_SUBBANDS || a_nSubbands != a_pSummary->subbands)
        throw CEstimateError("the number of sub-bands is below 1, above NALVOR_MAX_SUBBANDS (4096) or not the "
                             "summary's");
    if (a_pSummary->model < NALVOR_BANDPASS_FLAT || a_pSummary->model > NALVOR_BANDPASS_SUBBANDS)
        throw CEstimateError("the summary's model is not one of NALVOR_BANDPASS_*");
    int strong = 0;
    for (int j = 0; j < a_nSubbands; ++j) {
        const NalvorSubband& s = a_pBands[j];
        if (!std::isfinite(s.frequency) || s.frequency < -0.5 || s.frequency >= 0.5 ||
            (j > 0 && !(s.frequency > a_pBands[j - 1].frequency)))
            throw CEstimateError("the sub-bands' frequencies do not increase within [-1/2, 1/2)");
        if ((s.flags & NALVOR_SUBBAND_WEAK) != 0)
            continue;
        ++strong;
    }
    if (strong == 0)
        throw CEstimateError("no sub-band is strong: nothing to equalise");
}

double Taper(int a_k, int a_nHalf) {
    const double edge = a_nHalf / 2.0, x = std::fabs(static_cast<double>(a_k));
    return x <= edge ? 1.0 : 0.5 * (1 + std::cos(kPi * (x - edge) / (a_nHalf - edge)));
}

NalvorEqualiserError ErrorOf(const std::vector<Ipp64fc>& a_Taps, int a_nHalf, const CResponseCurve& a_Curve) {
    const int order = OrderAtLeast(16 * a_nHalf);
    std::vector<Ipp64fc> r(std::size_t{1} << order, Ipp64fc{0, 0});
    const int n = static_cast<int>(r.size());
    for (int k = -a_nHalf; k <= a_nHalf; ++k)
        r[static_cast<std::size_t>((k + n) % n)] = a_Taps[static_cast<std::size_t>(k + a_nHalf)];
    CFftPlan(order).Forward(r.data());
    NalvorEqualiserError e{};
    double sa = 0, sp = 0;
    int count = 0;
    const auto take = [&](int a_k) {
        const cd q = Complex(r[static_cast<std::size_t>(a_k)]) / a_Curve.Inverse(BinFrequency(a_k, n));
        const double da = std::abs(q) - 1, dp = std::arg(q);
        sa += da * da;
        sp += dp * dp;
        e.amplitude_max = std::max(e.amplitude_max, std::fabs(da));
        e.phase_max = std::max(e.phase_max, std::fabs(dp));
        ++count;
    };
    for (int k = 0; k < n; ++k) {
        const double f = BinFrequency(k, n);
        if (f >= a_Curve.Low() && f <= a_Curve.High())
            take(k);
    }
    if (count == 0) // one strong sub-band: its centre's nearest frequency
        take((static_cast<int>(std::lround(a_Curve.Low() * n)) + n) % n);
    e.amplitude_rms = std::sqrt(sa / count);
    e.phase_rms = std::sqrt(sp / count);
    return e;
}

} // namespace

int EqualiserHalfLength(int a_nSubbands) {
    if (a_nSubbands < 1 || a_nSubbands > NALVOR_MAX_SUBBANDS)
        return -1;
    return std::max(16, (1 << OrderAtLeast(16 * a_nSubbands)) / 4);
}

void DesignEqualiser(const NalvorBandpass* a_pSummary, const NalvorSubband* a_pBands, int a_nSubbands, Ipp64fc* a_pTaps,
                     NalvorEqualiserError* a_pError) {
    Check(a_pSummary, a_pBands, a_nSubbands);
    if (a_pTaps == nullptr)
        throw CEstimateError("a null pointer was given");
    const CResponseCurve curve(ModelNodes(*a_pSummary, a_pBands, a_nSubbands), a_nSubbands);
    const int half = EqualiserHalfLength(a_nSubbands), grid = 4 * half;
    std::vector<Ipp64fc> e(static_cast<std::size_t>(grid));
    for (int g = 0; g < grid; ++g) {
        const cd v = curve.Inverse(BinFrequency(g, grid));
        e[static_cast<std::size_t>(g)] = Ipp64fc{v.real(), v.imag()};
    }
    const CFftPlan plan(OrderAtLeast(grid));
    Inverse(e, plan);
    std::vector<Ipp64fc> taps(static_cast<std::size_t>(2 * half + 1));
    for (int k = -half; k <= half; ++k) {
        const Ipp64fc v = e[static_cast<std::size_t>((k + grid) % grid)];
        const double w = Taper(k, half);
        taps[static_cast<std::size_t>(k + half)] = Ipp64fc{w * v.re, w * v.im};
    }
    const NalvorEqualiserError error = ErrorOf(taps, half, curve);
    std::copy(taps.begin(), taps.end(), a_pTaps);
    if (a_pError)
        *a_pError = error;
}

void Equalise(const Ipp64fc* a_pTaps, int a_nHalf, const Ipp64fc* a_pIn, int a_n, Ipp64fc* a_pOut) {
    if (a_pTaps == nullptr || a_pIn == nullptr || a_pOut == nullptr)
        throw CEstimateError("a null pointer was given");
    if (a_nHalf < 0 || a_n < 1 || a_n + 2LL * a_nHalf > NALVOR_MAX_COMPENSATE_LENGTH)
        throw CEstimateError("the half length is negative, or the length below 1 or beyond "
                             "NALVOR_MAX_COMPENSATE_LENGTH with the taps' reach");
    const auto finite = [](const Ipp64fc& a_V) { return std::isfinite(a_V.re) && std::isfinite(a_V.im); };
    const std::size_t taps = 2 * static_cast<std::size_t>(a_nHalf) + 1, in = static_cast<std::size_t>(a_n) + taps - 1;
    if (!std::all_of(a_pTaps, a_pTaps + taps, finite) || !std::all_of(a_pIn, a_pIn + in, finite))
        throw CEstimateError("a tap or sample is NaN or infinite");
    const int order = OrderAtLeast(static_cast<int>(std::max<std::size_t>(4 * taps, 64)));
    const int size = 1 << order, step = size - 2 * a_nHalf;
    const CFftPlan plan(order);
    std::vector<Ipp64fc> kernel(static_cast<std::size_t>(size), Ipp64fc{0, 0}), x(kernel.size());
    for (int k = -a_nHalf; k <= a_nHalf; ++k)
        kernel[static_cast<std::size_t>((k + size) % size)] = a_pTaps[k + a_nHalf];
    plan.Forward(kernel.data());
    std::vector<Ipp64fc> out(static_cast<std::size_t>(a_n));
    for (std::size_t c = 0; c < out.size(); c += static_cast<std::size_t>(step)) {
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = c + i < in ? a_pIn[c + i] : Ipp64fc{0, 0};
        plan.Forward(x.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const cd y = Mul(Complex(x[i]), Complex(kernel[i]));
            x[i] = Ipp64fc{y.real(), y.imag()};
        }
        Inverse(x, plan);
        for (std::size_t i = static_cast<std::size_t>(a_nHalf);
             i < x.size() - static_cast<std::size_t>(a_nHalf) && c + i - static_cast<std::size_t>(a_nHalf) < out.size();
             ++i)
            out[c + i - static_cast<std::size_t>(a_nHalf)] = x[i];
    }
    std::copy(out.begin(), out.end(), a_pOut);
}

} // namespace nalvor_analysis
