// The calibration file: a small JSON object holding what Calibrate returned,
// so that a later Measure or Compensate can use it.
//
//   {"nalvor_calibration": 1, "time_diff": ..., "phase_diff": ..., "gain_ratio": ...,
//    "ref_time": ..., "ref_phase": ..., "ref_gain": ...,
//    "ref_length": N, "ref_length2": N, "gap": N, "sample_rate": Hz (when known),
//    "method": "refined" or "core", "ref_time_std": ..., "ref_phase_std": ..., "ref_gain_std": ...,
//    "time_diff_std": ..., "phase_diff_std": ..., "gain_ratio_std": ... (when known)}
//
// Times are at most 1e9 samples in magnitude, gains positive (with a finite
// inverse), every value finite; a file that breaks this is refused naming
// the field. Files written before the estimate's method and stds were recorded lack
// them and are read as before; a std, when present, is finite and not
// negative.
//
// The lengths are the library's 32-bit counts: a value outside int32, not an
// integer, or below its least valid value is refused naming the field, never
// wrapped around.
#ifndef NALVOR_RECORDING_CALIBRATION_FILE_H
#define NALVOR_RECORDING_CALIBRATION_FILE_H

#include <cstddef>
#include <optional>
#include <string>

namespace nalvor_rec {

struct CCalibration {
    double m_fTimeDiff = 0, m_fPhaseDiff = 0, m_fGainRatio = 1;
    double m_fRefTime = 0, m_fRefPhase = 0, m_fRefGain = 1;
    int m_nRefLength = 0, m_nRefLength2 = 0, m_nGap = 0;
    std::optional<double> m_fSampleRate;
    std::string m_Method; // "refined", "core", or "" when not recorded
    std::optional<double> m_fRefTimeStd, m_fRefPhaseStd, m_fRefGainStd;
    std::optional<double> m_fTimeDiffStd, m_fPhaseDiffStd, m_fGainRatioStd;
};

// Parses calibration text; a_Name names it in messages. Throws CRecordingError.
CCalibration ParseCalibration(const std::string& a_Text, const std::string& a_Name);

// The longest calibration file read, of either kind (this one or an array
// calibration): far above what either holds.
constexpr std::size_t kMaxCalibrationBytes = std::size_t{16} << 20;

// A calibration file's text; throws CRecordingError saying that the
// calibration file cannot be read.
std::string ReadCalibrationText(const std::string& a_Path);

// Reads and parses a file; throws CRecordingError naming it.
CCalibration LoadCalibration(const std::string& a_Path);

// Writes atomically; throws CRecordingError when the file cannot be written.
void SaveCalibration(const std::string& a_Path, const CCalibration& a_Cal);

} // namespace nalvor_rec

#endif
