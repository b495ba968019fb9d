// Calibration files from hostile text: refused with a CRecordingError, or
// every count inside the range the library takes, every number finite, times
// within 1e9 samples and gains positive.
#include "calibration_file.h"
#include "recording_error.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool StdValid(const std::optional<double>& a_fStd) { return !a_fStd || (std::isfinite(*a_fStd) && *a_fStd >= 0); }

// Times within 1e9 samples, gains positive with a finite inverse.
bool TimeValid(double a_f) { return std::fabs(a_f) <= 1e9; }
bool GainValid(double a_f) { return a_f > 0 && std::isfinite(a_f) && std::isfinite(1.0 / a_f); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    try {
        const nalvor_rec::CCalibration cal =
            nalvor_rec::ParseCalibration(std::string(reinterpret_cast<const char*>(a_pData), a_nSize), "cal");
        const bool ok = cal.m_nRefLength >= 1 && cal.m_nRefLength2 >= 1 && cal.m_nGap >= 0 &&
                        TimeValid(cal.m_fTimeDiff) && TimeValid(cal.m_fRefTime) && std::isfinite(cal.m_fPhaseDiff) &&
                        std::isfinite(cal.m_fRefPhase) && GainValid(cal.m_fGainRatio) && GainValid(cal.m_fRefGain) &&
                        (!cal.m_fSampleRate || *cal.m_fSampleRate > 0) && StdValid(cal.m_fRefTimeStd) &&
                        StdValid(cal.m_fRefPhaseStd) && StdValid(cal.m_fRefGainStd) && StdValid(cal.m_fTimeDiffStd) &&
                        StdValid(cal.m_fPhaseDiffStd) && StdValid(cal.m_fGainRatioStd) &&
                        (cal.m_Method.empty() || cal.m_Method == "refined" || cal.m_Method == "core");
        if (!ok) {
            std::fprintf(stderr, "check failed: an invalid calibration was accepted\n");
            std::abort();
        }
    } catch (const nalvor_rec::CRecordingError&) {
    }
    return 0;
}
