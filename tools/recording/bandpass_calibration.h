// A channel's response across the band in the array calibration file (format
// version 2): what nalvor array --bandpass measured and compensate's
// equaliser removes.
//
//   "bandpass": {"time": samples, "subbands": K,
//                "frequency": [K], "amplitude": [K], "phase": [K], "amplitude_std": [K],
//                "phase_std": [K], "coherence": [K], "averages": [K], "weak": [K booleans],
//                "amplitude_poly": [...], "phase_poly": [...], "model": "flat", "smooth" or "subbands"}
//
// time is the common delay removed before the response was measured; the
// response includes the channel's phase and gain. model says what the
// equaliser follows: nothing beyond the channel's delay, phase and gain
// (flat), the polynomials (smooth, four coefficients each) or the sub-bands.
#ifndef NALVOR_RECORDING_BANDPASS_CALIBRATION_H
#define NALVOR_RECORDING_BANDPASS_CALIBRATION_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nalvor_rec {

struct CBandpassCorrection {
    double m_fTime = 0;
    std::vector<double> m_Frequency, m_Amplitude, m_Phase, m_AmplitudeStd, m_PhaseStd, m_Coherence, m_Averages;
    std::vector<bool> m_Weak;
    std::vector<double> m_AmplitudePoly, m_PhasePoly;
    std::string m_Model = "subbands";
};

nlohmann::json BandpassJson(const CBandpassCorrection& a_B);

// Checks what compensate relies on: 1 to 4096 sub-bands, every array of
// that length, finite values, frequencies increasing within [-1/2, 1/2),
// amplitudes positive where not weak, at least one not weak unless the
// model is flat. a_Where names
// the channel in messages. Throws CRecordingError.
CBandpassCorrection ParseBandpass(const nlohmann::json& a_Obj, const std::string& a_Where);

} // namespace nalvor_rec

#endif
