// The array calibration file of `nalvor array --save`, read and written here
// with nlohmann-json:
//
//   {"nalvor_array_calibration": 1, "reference": 0,
//    "channels": [{"channel": 0, "time": 0, "phase": 0, "gain": 1,
//                  "time_std": 0, "phase_std": 0, "gain_std": 0,
//                  "coherence": 1, "flags": []}, ...],
//    "measured_on": {"recordings": [], "offset": N, "count": N,
//                    "sample_rate": Hz or null, "utc": "..."}}
//
// Channel c's time, phase and gain are what removing its path takes
// (Compensate's arguments); the reference is copied.
#ifndef INCLUDED_NALVOR_CALIBRATION_FILE_H
#define INCLUDED_NALVOR_CALIBRATION_FILE_H

#include "correction.h"
#include "estimates_message.h"

#include <pmt/pmt.h>

#include <string>

namespace gr {
namespace nalvor {

// Throws std::runtime_error naming the file and what is wrong.
correction_set load_calibration_file(const std::string& a_Path);
correction_set parse_calibration(const std::string& a_Text, const std::string& a_Name);

// A message on align_cc's port "calibration": an estimates dictionary, a
// calibration dictionary (the file's fields), or a file name. Throws
// std::invalid_argument or std::runtime_error.
correction_set corrections_of_message(const pmt::pmt_t& a_Msg);
// The corrections of an estimates message; throws when a channel has none.
correction_set corrections_of_estimates(const estimates_message& a_Msg, const std::string& a_Source);

// The file's text for a_Msg's estimates.
std::string calibration_text(const estimates_message& a_Msg);

// Replaces a_Path by a_Text atomically: a temporary file beside it, synced,
// then renamed over it. Throws std::runtime_error.
void write_file_atomically(const std::string& a_Path, const std::string& a_Text);

} // namespace nalvor
} // namespace gr

#endif
