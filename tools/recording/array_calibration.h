// The array calibration file: every channel's path relative to the reference
// (what removing it takes: nalvor compensate --time, --phase, --gain) with
// its uncertainty, and what it was measured on.
//
//   {"nalvor_array_calibration": 1, "reference": 0,
//    "channels": [{"channel": 0, "time": 0, "phase": 0, "gain": 1, "time_std": 0, ..., "valid": true}, ...],
//    "measured_on": {"recordings": [...], "offset": N, "count": N, "sample_rate": Hz or null,
//                    "utc": "2024-05-01T12:00:00Z"},
//    "version": 2}
// (measured_on also holds "rx_freq", Hz, when a stream carried it).
//
// Version 2 adds a channel's "bandpass" (bandpass_calibration.h), written by
// array --bandpass; files without "version" are version 1 and read as before.
#ifndef NALVOR_RECORDING_ARRAY_CALIBRATION_H
#define NALVOR_RECORDING_ARRAY_CALIBRATION_H

#include "bandpass_calibration.h"
#include "calibration_file.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_rec {

struct CChannelCorrection {
    int m_nChannel = 0;
    double m_fTime = 0, m_fPhase = 0, m_fGain = 1;          // samples, rad, linear
    double m_fTimeStd = 0, m_fPhaseStd = 0, m_fGainStd = 0; // 0 for the reference
    double m_fCoherence = 1;
    std::vector<std::string> m_Flags;
    std::string m_InvalidReason; // "": valid; else why it must not be applied ("valid": false in the file)
    std::optional<CBandpassCorrection> m_Bandpass; // version 2, array --bandpass
};

// The format version ArrayCalibrationJson writes, and the newest read.
constexpr int kArrayCalibrationVersion = 2;

struct CArrayCalibration {
    int m_nVersion = kArrayCalibrationVersion; // 1 for files without "version"
    int m_nReference = 0;
    std::vector<CChannelCorrection> m_Channels;
    std::vector<std::string> m_Recordings;
    std::uint64_t m_nOffset = 0, m_nCount = 0;
    std::optional<double> m_fSampleRate;
    std::optional<double> m_fRxFreq; // Hz: the centre frequency of a live stream, when it was known
    std::string m_Utc;               // ISO 8601, seconds, "Z"
};

nlohmann::json ArrayCalibrationJson(const CArrayCalibration& a_Cal);

// Writes through the output commit (output_commit.h); throws CRecordingError.
void SaveArrayCalibration(const std::string& a_Path, const CArrayCalibration& a_Cal);

// Parses what ArrayCalibrationJson wrote: the channels' corrections (time,
// phase, gain; finite, |time| at most 1e9 samples, gain positive) in channel
// order 0, 1, ..., and the reference among them, whose entry must be the
// identity (time 0, phase 0, gain 1: the others are measured against it);
// the rest is read when present. a_Name names the file in messages. Throws
// CRecordingError naming the file, the entry and the field.
CArrayCalibration ParseArrayCalibration(const std::string& a_Text, const std::string& a_Name);

// Whether a_Text is a JSON object marked as an array calibration; lets one
// option take both kinds of calibration file.
bool IsArrayCalibration(const std::string& a_Text);

// A calibration file of either kind, read once (at most
// kMaxCalibrationBytes): a pair's (calibration_file.h) or an array's,
// whichever it is marked as. Throws CRecordingError naming the file.
struct CLoadedCalibration {
    std::optional<CCalibration> m_Pair;
    std::optional<CArrayCalibration> m_Array;
};
CLoadedCalibration LoadAnyCalibration(const std::string& a_Path);

// The current time as ISO 8601 UTC to the second.
std::string UtcNow();

} // namespace nalvor_rec

#endif
