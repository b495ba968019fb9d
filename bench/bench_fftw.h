// FFTW plans for the reference benchmarks. MEASURE planning of the large
// sizes takes seconds, so each measured plan is made once per process and
// kept for every repetition and benchmark that needs its size.
#ifndef NALVOR_BENCH_FFTW_H
#define NALVOR_BENCH_FFTW_H

#include <fftw3.h>

#include <map>
#include <memory>
#include <utility>

namespace nvbench {

// A plan with its own input and output arrays.
class CFftwPlan {
public:
    CFftwPlan() = default;
    ~CFftwPlan() {
        if (m_Plan != nullptr)
            fftw_destroy_plan(m_Plan);
        fftw_free(m_pIn);
        fftw_free(m_pOut);
    }
    CFftwPlan(const CFftwPlan&) = delete;
    CFftwPlan& operator=(const CFftwPlan&) = delete;

    void Make(int a_nLen, int a_nSign, unsigned a_nFlags) {
        m_nLen = a_nLen;
        m_pIn = fftw_alloc_complex(static_cast<std::size_t>(a_nLen));
        m_pOut = fftw_alloc_complex(static_cast<std::size_t>(a_nLen));
        m_Plan = fftw_plan_dft_1d(a_nLen, m_pIn, m_pOut, a_nSign, a_nFlags);
    }

    int m_nLen = 0;
    fftw_complex* m_pIn = nullptr;
    fftw_complex* m_pOut = nullptr;
    fftw_plan m_Plan = nullptr;
};

// The FFTW_MEASURE plan of a length and direction, made on first use.
inline const CFftwPlan& MeasuredPlan(int a_nLen, int a_nSign) {
    static std::map<std::pair<int, int>, std::unique_ptr<CFftwPlan>> plans;
    std::unique_ptr<CFftwPlan>& p = plans[{a_nLen, a_nSign}];
    if (!p) {
        p = std::make_unique<CFftwPlan>();
        p->Make(a_nLen, a_nSign, FFTW_MEASURE);
    }
    return *p;
}

} // namespace nvbench

#endif
