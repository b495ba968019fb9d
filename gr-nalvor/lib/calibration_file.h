// The array calibration file of `nalvor array --save`, read and written by
// the recording library as the tool reads and writes it (nalvor_rec's
// LoadAnyCalibration, ParseArrayCalibration and SaveArrayCalibration: one
// size limit, an identity entry for the reference, entries marked invalid
// refused, the file replaced whole or not at all).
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

// A message on align_cc's port "calibration": an estimates dictionary, a
// calibration dictionary (the file's fields), or a file name. Throws
// std::invalid_argument or std::runtime_error.
correction_set corrections_of_message(const pmt::pmt_t& a_Msg);
// The corrections of an estimates message; throws when a channel has none.
correction_set corrections_of_estimates(const estimates_message& a_Msg, const std::string& a_Source);

// Saves a_Msg's estimates as the array calibration a_Path. Throws
// std::runtime_error.
void save_calibration(const std::string& a_Path, const estimates_message& a_Msg);

} // namespace nalvor
} // namespace gr

#endif
